# Warnings, hardening and sanitizers for every target of the tree. Included before the first
# target so that all of them, tests and tools too, get the same flags.

include(CheckPIESupported)

set(VEL_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, \"address,undefined\" or \"thread\"")
option(VEL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wformat=2 -Wcast-align -Wnon-virtual-dtor
                    -Woverloaded-virtual -Wundef -Wpointer-arith -Wmissing-format-attribute)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false overlaps in std::string concatenation at -O2 (its bug 105651).
  add_compile_options(-Wno-restrict)
endif()
if(VEL_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# Hardening, for every build type: a smashed stack, a fortified call that would overrun its
# buffer and a write to the relocated tables all end the program instead of running on.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)
# _FORTIFY_SOURCE needs optimisation to see buffer sizes, and the sanitizers check the same
# calls themselves (fortified wrappers would hide them from the address sanitizer).
if(VEL_SANITIZE STREQUAL "" AND NOT VEL_FUZZ)
  set(VEL_FORTIFY_CONFIGS Release,RelWithDebInfo,MinSizeRel)
  add_compile_options("$<$<CONFIG:${VEL_FORTIFY_CONFIGS}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
else()
  set(VEL_FORTIFY_CONFIGS "")
endif()

if(NOT VEL_SANITIZE STREQUAL "")
  if(VEL_FUZZ)
    message(FATAL_ERROR "VEL_FUZZ chooses its own sanitizers: leave VEL_SANITIZE empty")
  endif()
  set(vel_sanitizer_flags -fsanitize=${VEL_SANITIZE} -fno-omit-frame-pointer)
  if(VEL_SANITIZE MATCHES "undefined")
    # A report of undefined behaviour fails the test that caused it.
    list(APPEND vel_sanitizer_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${vel_sanitizer_flags})
  add_link_options(${vel_sanitizer_flags})
endif()
