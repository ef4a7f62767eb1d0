/*
 * Builds the table of commands and sends a command line to one of them. runCli reads the global
 * options that lead the arguments, takes the first other word as the command name, and hands that
 * command the remaining words. Help for the tool, or for a command, is printed before anything
 * runs. A command reports trouble only by throwing, and this file turns what it throws into the
 * exit status: RefusedError and UsageError give 2, and any other std::exception gives 1.
 */
#include <algorithm>

#include "cli/commands.h"
#include "cli/fields.h"
#include "velmora_version.h"

namespace vel::cli {

namespace {

void printToolHelp(std::ostream& out, const std::vector<std::unique_ptr<Command>>& commands) {
    out << "Usage: velpack-cli [--home DIR] COMMAND [ARGS...]\n"
           "The package engine from the shell.\n\n"
           "Commands:\n";
    for (const auto& command : commands) {
        // Each name is padded to a ten-column field so the summaries line up; for example "list"
        // gets six spaces before its summary.
        out << "  " << command->name() << std::string(10 - command->name().size(), ' ')
            << command->summary() << '\n';
    }
    out << "\nOptions:\n"
           "  --home DIR   use DIR as the program folder (else VELMORA_HOME, else the\n"
           "               installed or per-user folder)\n"
           "  --version    print the version and stop\n"
           "  --help       this text; 'velpack-cli COMMAND --help' for a command\n\n"
           "Exit status: 0 success, 1 the operation failed, 2 bad usage (an output that is\n"
           "one of the command's own input files included: nothing is written then), 130\n"
           "stopped by Ctrl-C between two files.\n\n"
        << kFieldEscapingHelp;
}

}  // namespace

// The push order here is the order in which printToolHelp lists the commands; runCli builds a
// fresh table on every call.
std::vector<std::unique_ptr<Command>> makeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(makeEncodeCommand());
    commands.push_back(makeDecodeCommand());
    commands.push_back(makeSniffCommand());
    commands.push_back(makeBatchCommand());
    commands.push_back(makeConvertCommand());
    commands.push_back(makeSplitCommand());
    commands.push_back(makeListCommand());
    commands.push_back(makeTemplateCommand());
    commands.push_back(makeBuildCommand());
    commands.push_back(makeExtractCommand());
    commands.push_back(makeVerifyCommand());
    commands.push_back(makeFindCommand());
    commands.push_back(makeValidateCommand());
    commands.push_back(makeVeo3Command());
    return commands;
}

int runCli(const std::vector<std::string>& args, CliContext& context) {
    const auto commands = makeCommands();
    std::size_t i = 0;
    // Global options are only the words before the command that start with "-"; the loop stops at
    // the first other word, so in "velpack-cli list --help" the --help reaches the list command
    // rather than the tool.
    for (; i < args.size() && args[i].rfind("-", 0) == 0; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            printToolHelp(context.out, commands);
            return kExitSuccess;
        }
        if (args[i] == "--version") {
            context.out << "velpack-cli " << kVersion << '\n';
            return kExitSuccess;
        }
        if (args[i] == "--home") {
            // A folder whose name starts with "-" is given as ./-name.
            if (i + 1 == args.size() || args[i + 1].empty() || args[i + 1].rfind("-", 0) == 0) {
                context.err << "velpack-cli: --home needs a value: the program folder.\n\n";
                printToolHelp(context.err, commands);
                return kExitUsage;
            }
            // The pre-increment consumes the value, so the loop's own ++i then moves past it.
            context.homeOption = args[++i];
        } else {
            context.err << "velpack-cli: unknown option " << args[i] << "\n\n";
            printToolHelp(context.err, commands);
            return kExitUsage;
        }
    }
    // Options with no command after them, including an empty argument list, are bad usage, and the
    // tool help goes to standard error rather than standard output.
    if (i == args.size()) {
        printToolHelp(context.err, commands);
        return kExitUsage;
    }
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const auto& c) { return c->name() == args[i]; });
    if (command == commands.end()) {
        context.err << "velpack-cli: unknown command " << args[i] << "\n\n";
        printToolHelp(context.err, commands);
        return kExitUsage;
    }
    // The command sees only the words after its name; global options are not passed on, and --home
    // reaches it through context.homeOption instead.
    const std::vector<std::string> commandArgs(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                               args.end());
    // After "--", "--help" is a file name like any other.
    const auto optionsEnd = std::find(commandArgs.begin(), commandArgs.end(), "--");
    // A --help anywhere before "--" wins over the command's own parsing, so "encode a b --help"
    // prints the encode help and runs nothing.
    if (std::find(commandArgs.begin(), optionsEnd, "--help") != optionsEnd) {
        context.out << (*command)->help();
        return kExitSuccess;
    }
    try {
        return (*command)->run(commandArgs, context);
    } catch (const RefusedError& e) {
        context.err << "velpack-cli " << (*command)->name() << ": " << e.what() << '\n';
        return kExitUsage;
    } catch (const UsageError& e) {
        context.err << "velpack-cli " << (*command)->name() << ": " << e.what() << "\n\n"
                    << (*command)->help();
        return kExitUsage;
    } catch (const std::exception& e) {
        context.err << "velpack-cli " << (*command)->name() << ": " << e.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace vel::cli
