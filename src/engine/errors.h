#pragma once

#include <stdexcept>
#include <string>

namespace vel::engine {

// Base of every exception the system raises on purpose; what() is the text the user sees.
class VelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Leaves an operation after its result message was set; the caller reports that message.
class SilentStop : public VelError {
  public:
    SilentStop() : VelError("Operation aborted") {}
};

// A file could not be opened, read or written.
class IoError : public VelError {
  public:
    using VelError::VelError;
};

}  // namespace vel::engine
