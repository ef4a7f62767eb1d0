/*
 * Answers the structure editor's EditorDialogs calls from queues a test fills in advance, and
 * records what each dialog was shown so the test can check it afterwards. Each method pops the
 * front of its own queue through next. askText and askComment draw from the same texts queue, and
 * askAttribute and askProcessingInstruction share the pairs queue, so answers are used in the
 * order the editor asks.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "editor/structure_editor.h"

namespace vel::test {

// Answers the editor's dialogs from queues; an empty queue is Cancel. Records what the
// choosers showed.
class ScriptedDialogs : public editor::EditorDialogs {
  public:
    // A queued nullopt cancels that one dialog, just as an empty queue does.
    std::deque<std::optional<std::string>> texts;
    std::deque<std::optional<std::pair<std::string, std::string>>> pairs;
    std::deque<std::optional<std::string>> choices;
    std::deque<std::optional<std::vector<std::filesystem::path>>> files;
    std::deque<std::optional<std::vector<std::size_t>>> removals;
    std::vector<std::vector<std::string>> chooserRows;
    std::vector<std::vector<std::size_t>>
        removalChecks;  // the rows each removal dialog showed checked
    std::vector<std::string> shownTexts;
    std::vector<std::pair<std::string, std::string>> shownPairs;

    std::optional<std::string> askText(const std::string& text) override {
        shownTexts.push_back(text);
        return next(texts);
    }
    std::optional<std::string> askComment(const std::string& text) override {
        shownTexts.push_back(text);
        return next(texts);
    }
    std::optional<std::pair<std::string, std::string>> askProcessingInstruction(
        const std::string& target, const std::string& data) override {
        shownPairs.emplace_back(target, data);
        return next(pairs);
    }
    std::optional<std::pair<std::string, std::string>> askAttribute(
        const std::string& name, const std::string& value) override {
        shownPairs.emplace_back(name, value);
        return next(pairs);
    }
    std::optional<std::string> chooseElement(const std::vector<std::string>& rows,
                                             const std::string&) override {
        chooserRows.push_back(rows);
        return next(choices);
    }
    std::optional<std::vector<std::filesystem::path>> chooseFiles(
        bool, const std::filesystem::path&) override {
        return next(files);
    }
    std::optional<std::vector<std::size_t>> chooseFilesToRemove(
        const std::vector<std::string>&, const std::vector<std::size_t>& checked) override {
        removalChecks.push_back(checked);
        return next(removals);
    }

  private:
    // T is a deque of optional answers, so T::value_type::value_type is the answer type itself,
    // and a queued nullopt comes back as nullopt.
    template <typename T>
    static std::optional<typename T::value_type::value_type> next(T& queue) {
        if (queue.empty()) {
            return std::nullopt;
        }
        // The value is copied before pop_front destroys the element.
        auto value = queue.front();
        queue.pop_front();
        return value;
    }
};

}  // namespace vel::test
