#pragma once

#include <ostream>

#include "cli/fields.h"
#include "engine/log_sink.h"

namespace vel::cli {

// Prints the processing log line by line as it comes.
class StreamLog : public engine::LogSink {
  public:
    explicit StreamLog(std::ostream& out) : out_(out) {}
    void add(std::string_view line) override { out_ << messageText(line) << '\n'; }
    // Printed lines cannot be taken back; a script sees the whole run.
    void clear() override {}

  private:
    std::ostream& out_;
};

}  // namespace vel::cli
