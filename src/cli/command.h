#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"

namespace vel::cli {

// One velpack-cli command: parses its arguments into its own options and runs them.
class Command {
  public:
    virtual ~Command() = default;
    virtual std::string_view name() const = 0;
    virtual std::string_view summary() const = 0;
    virtual std::string help() const = 0;
    // Throws UsageError for a bad command line; returns the exit status.
    virtual int run(const std::vector<std::string>& args, CliContext& context) = 0;
};

std::vector<std::unique_ptr<Command>> makeCommands();

// The whole tool: global options, then a command. `args` excludes the program name.
int runCli(const std::vector<std::string>& args, CliContext& context);

}  // namespace vel::cli
