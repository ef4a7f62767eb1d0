#pragma once

#include <ostream>
#include <string>

#include "cli/fields.h"
#include "platform/user_messages.h"

namespace vel::cli {

// Nobody answers on a command line: a message goes to standard error, and a question gets
// No (the cautious answer), an OK box OK.
class StderrMessages : public platform::UserMessages {
  public:
    explicit StderrMessages(std::ostream& err) : err_(err) {}
    // What the messages are about (a file's path, printed escaped), put in front of each one.
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    platform::MessageAnswer show(platform::MessageKind, std::string_view text,
                                 platform::MessageButtons buttons) override {
        if (!subject_.empty()) {
            err_ << subject_ << ": ";
        }
        err_ << messageText(text) << '\n';
        return buttons == platform::MessageButtons::Ok ? platform::MessageAnswer::Ok
                                                       : platform::MessageAnswer::No;
    }

  private:
    std::ostream& err_;
    std::string subject_;
};

}  // namespace vel::cli
