#pragma once

#include <string_view>

namespace vel::platform {

// How the core talks to the user: a modal message of a kind, an exact text and a button set.
enum class MessageKind { Error, Warning, Information, Confirmation };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    virtual MessageAnswer show(MessageKind kind, std::string_view text, MessageButtons buttons) = 0;
};

}  // namespace vel::platform
