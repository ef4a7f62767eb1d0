#pragma once

#include <functional>

namespace vel::cli {

// Ctrl-C while a command runs: the first sets a flag, which a command polls between files so
// that it can remove what it had begun and print its summary; a command still busy a second
// later, or a second Ctrl-C, ends the program after its scratch files are removed (exit status
// 128 + the signal's number). TERM and HUP are taken alike. Installed once, before any command
// runs; a password prompt puts its own Ctrl-C action in place while it reads the terminal.
void catchInterrupts();

// Whether Ctrl-C was pressed since catchInterrupts().
bool interruptRequested();

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0.
int stopSignal();

// Called, with a short bound on its wait, just before a stop ends the program from outside the
// command, so that what the command printed is not lost in a buffer.
void setFlushBeforeStop(std::function<void()> flush);

}  // namespace vel::cli
