#pragma once

namespace vel::cli {

// Ctrl-C while a long command runs: the first only sets a flag, which the command polls between
// files so that it can remove what it had begun and print its summary; a second ends the program
// at once. TERM and HUP are taken alike. Installed by the commands that poll, once they no
// longer read the terminal.
void catchInterrupts();

// Whether Ctrl-C was pressed since catchInterrupts().
bool interruptRequested();

}  // namespace vel::cli
