#pragma once

#include <exception>
#include <string>

namespace vel::engine {

// The readable class name of an exception, for the log lines that name it.
std::string exceptionClassName(const std::exception& e);

}  // namespace vel::engine
