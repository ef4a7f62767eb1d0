# One version for every program, their --version and their About boxes: project(VERSION).
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/velmora_version.h
               @ONLY)
add_library(vel_version INTERFACE)
target_include_directories(vel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
