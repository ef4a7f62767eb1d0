/*
 * Gives the dynamic class name of an exception, demangled through the compiler's ABI where
 * available and otherwise the raw typeid name.
 */
#include "engine/exception_name.h"

#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace vel::engine {

std::string exceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle allocates its result with malloc; the unique_ptr frees it on every return.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) {
        return demangled.get();
    }
#endif
    return mangled;
}

}  // namespace vel::engine
