#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/user_messages.h"

namespace vel::test {

// Answers messages in the order scripted and records each one shown.
class ScriptedMessages : public platform::UserMessages {
  public:
    struct Shown {
        platform::MessageKind kind;
        std::string text;
        platform::MessageButtons buttons;
    };

    void answer(platform::MessageAnswer a) { answers_.push_back(a); }
    const std::vector<Shown>& shown() const { return shown_; }

    platform::MessageAnswer show(platform::MessageKind kind, std::string_view text,
                                 platform::MessageButtons buttons) override {
        shown_.push_back({kind, std::string(text), buttons});
        if (answers_.empty()) {
            return platform::MessageAnswer::Cancel;
        }
        const platform::MessageAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }

  private:
    std::deque<platform::MessageAnswer> answers_;
    std::vector<Shown> shown_;
};

}  // namespace vel::test
