#pragma once

#include <functional>

#include "platform/user_messages.h"

namespace vel::app {

// Runs one command of a window so that nothing it throws leaves the Qt slot: Qt cannot carry an
// exception through its event loop, and one that escapes ends the program with the user's work.
// A failure is shown as an error box with its message; a silent stop shows nothing, as its
// message was already given. Returns false when the command failed.
bool runGuarded(platform::UserMessages& messages, const std::function<void()>& command);

// The same for a command that answers: `fallback` when it failed.
template <typename Result, typename Command>
Result runGuardedFor(platform::UserMessages& messages, Result fallback, Command command) {
    Result result = fallback;
    if (!runGuarded(messages, [&] { result = command(); })) {
        return fallback;
    }
    return result;
}

// The busy cursor for the life of a scope: it is restored on every path out, an exception's
// included, so no failed command leaves the window looking busy.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace vel::app
