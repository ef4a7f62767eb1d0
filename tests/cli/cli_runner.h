#pragma once
// Runs velpack-cli's commands in process: output and errors go to strings, and the program
// folder, environment, standard input, terminal and Ctrl-C are the test's.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "support/temp_dir.h"

namespace vel::test {

class CliRunner {
  public:
    // Runs one command line (without the program's name); `out` and `err` hold what it wrote.
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        cli::CliContext context(out, err);
        // Without --home the program folder is "home" in the test's folder.
        context.resolveProgramFolder = [this](const std::optional<std::filesystem::path>& home) {
            return home ? *home : dir / "home";
        };
        context.environment = [this](const char* name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        };
        context.askPassword = [this](const std::string& prompt) {
            prompts.push_back(prompt);
            if (typed.empty()) {
                return terminalPassword;
            }
            auto answer = typed.front();
            typed.pop_front();
            return answer;
        };
        context.interrupted = interrupted;
        std::istringstream in(standardInput);
        context.in = &in;
        return cli::runCli(args, context);
    }
    // Ctrl-C as the command's poll number `poll` (from 1) sees it.
    void interruptAtPoll(int poll) {
        interrupted = [poll, polls = 0]() mutable { return ++polls >= poll; };
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    std::string standardInput;
    std::map<std::string, std::string> environment;
    std::optional<std::string> terminalPassword;  // typed at every prompt once `typed` is used up
    std::deque<std::optional<std::string>> typed;
    std::vector<std::string> prompts;
    std::function<bool()> interrupted;
};

}  // namespace vel::test
