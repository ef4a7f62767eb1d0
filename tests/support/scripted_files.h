/*
 * Stands in for the file chooser: open and save dialogs both log their filter and take the next
 * path from the one answers queue, so opens and saves share a single order.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_chooser.h"

namespace vel::test {

// Answers file dialogs in order; with nothing left the user cancels.
class ScriptedFiles : public platform::FileChooser {
  public:
    // Taken from the front, so a test pushes paths in the order the dialogs will appear.
    std::deque<std::filesystem::path> answers;
    std::vector<std::string> filters;  // of each dialog shown, in order

    std::optional<std::filesystem::path> chooseOpenFile(std::string_view, std::string_view filter,
                                                        const std::filesystem::path&) override {
        filters.emplace_back(filter);
        return next();
    }
    std::optional<std::filesystem::path> chooseSaveFile(std::string_view, std::string_view filter,
                                                        const std::filesystem::path&) override {
        filters.emplace_back(filter);
        return next();
    }

  private:
    // When answers is empty the user cancels, which returns nullopt.
    std::optional<std::filesystem::path> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        std::filesystem::path path = answers.front();
        answers.pop_front();
        return path;
    }
};

}  // namespace vel::test
