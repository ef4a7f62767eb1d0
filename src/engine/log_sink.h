#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel::engine {

// Receives the plain lines of a processing log.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void add(std::string_view line) = 0;
    // Starts the log afresh, as Add Files does before it reports.
    virtual void clear() = 0;
};

// Keeps the lines in order, like the string list that callers hand to the engine.
class StringListLog : public LogSink {
  public:
    void add(std::string_view line) override { lines_.emplace_back(line); }
    void clear() override { lines_.clear(); }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

// Throws the lines away.
class NullLog : public LogSink {
  public:
    void add(std::string_view) override {}
    void clear() override {}
};

}  // namespace vel::engine
