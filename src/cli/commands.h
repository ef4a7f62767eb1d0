/*
 * Declares the factory for each velpack-cli command. makeCommands calls every one of them once,
 * and the order of those calls sets the order of the tool's help listing.
 */
#pragma once

#include <memory>

#include "cli/command.h"

namespace vel::cli {

std::unique_ptr<Command> makeEncodeCommand();
std::unique_ptr<Command> makeDecodeCommand();
std::unique_ptr<Command> makeSniffCommand();
std::unique_ptr<Command> makeBatchCommand();
std::unique_ptr<Command> makeConvertCommand();
std::unique_ptr<Command> makeSplitCommand();
std::unique_ptr<Command> makeListCommand();
std::unique_ptr<Command> makeTemplateCommand();
std::unique_ptr<Command> makeBuildCommand();
std::unique_ptr<Command> makeExtractCommand();
std::unique_ptr<Command> makeVerifyCommand();
std::unique_ptr<Command> makeFindCommand();
std::unique_ptr<Command> makeValidateCommand();
std::unique_ptr<Command> makeVeo3Command();

}  // namespace vel::cli
