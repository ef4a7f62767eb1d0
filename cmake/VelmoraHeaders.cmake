# Each library exports only its own folder's headers. Sources include headers by their folder
# ("engine/file_io.h"), so a library's include path is a folder in the build tree holding a
# single link to its own source folder: a target sees the headers of the libraries it links and
# no others, and a layer that includes what it does not link fails to compile.
function(vel_export_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/exported-headers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
