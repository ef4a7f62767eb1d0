#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_messages.h"

namespace vel::test {

// How a fault of a script is reported: a failure of the running GoogleTest test unless a test
// framework of its own (the window tests) puts its reporter here.
inline std::function<void(const std::string&)>& scriptFaultReporter() {
    static std::function<void(const std::string&)> report = [](const std::string& fault) {
        ADD_FAILURE() << fault;
    };
    return report;
}

// Answers messages in the order scripted and records each one shown. A question asked with no
// answer scripted, and an answer scripted but never asked for, fail the test: a script that
// no longer fits the command would otherwise pass on a default answer.
class ScriptedMessages : public platform::UserMessages {
  public:
    struct Shown {
        platform::MessageKind kind;
        std::string text;
        platform::MessageButtons buttons;
    };

    ScriptedMessages() = default;
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;
    ~ScriptedMessages() override { verify(); }

    void answer(platform::MessageAnswer a) { answers_.push_back(a); }
    // The answer to every question asked once the scripted ones are used up, for a test that
    // walks through commands without knowing which of them ask.
    void answerEvery(platform::MessageAnswer a) { standing_ = a; }
    const std::vector<Shown>& shown() const { return shown_; }
    // Every fault reported so far.
    const std::vector<std::string>& faults() const { return faults_; }

    // Reports the answers left unused; they are dropped, so each is reported once.
    void verify() {
        if (!answers_.empty()) {
            fault(std::to_string(answers_.size()) + " scripted answer(s) never asked for");
            answers_.clear();
        }
    }

    platform::MessageAnswer show(platform::MessageKind kind, std::string_view text,
                                 platform::MessageButtons buttons) override {
        shown_.push_back({kind, std::string(text), buttons});
        if (answers_.empty()) {
            if (standing_) {
                return *standing_;
            }
            if (buttons != platform::MessageButtons::Ok) {
                fault("no answer scripted for the question \"" + std::string(text) + "\"");
            }
            return platform::MessageAnswer::Cancel;
        }
        const platform::MessageAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }

  private:
    void fault(const std::string& text) {
        faults_.push_back(text);
        scriptFaultReporter()(text);
    }

    std::deque<platform::MessageAnswer> answers_;
    std::optional<platform::MessageAnswer> standing_;
    std::vector<Shown> shown_;
    std::vector<std::string> faults_;
};

}  // namespace vel::test
