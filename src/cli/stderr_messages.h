#pragma once

#include <ostream>

#include "platform/user_messages.h"

namespace vel::cli {

// Nobody answers on a command line: a message goes to standard error, and a question gets
// No (the cautious answer), an OK box OK.
class StderrMessages : public platform::UserMessages {
  public:
    explicit StderrMessages(std::ostream& err) : err_(err) {}
    platform::MessageAnswer show(platform::MessageKind, std::string_view text,
                                 platform::MessageButtons buttons) override {
        err_ << text << '\n';
        return buttons == platform::MessageButtons::Ok ? platform::MessageAnswer::Ok
                                                       : platform::MessageAnswer::No;
    }

  private:
    std::ostream& err_;
};

}  // namespace vel::cli
