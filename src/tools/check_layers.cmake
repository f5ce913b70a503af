# Fails when platform-neutral code under src/ reaches the platform layer: a source that includes
# a header of native/linux or of GTK, GDK, WebKit or GIO (GIO is where D-Bus lives), or a build
# file under src/ that compiles a source of native/linux. The include paths already keep
# native/linux out of reach of the compiler; GIO's headers sit in GLib's include directory,
# though, so only this check keeps them out.
#   cmake -DSOURCE_DIR=<src> -DPLATFORM_DIR=<native/linux> -P check_layers.cmake
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
get_filename_component(PLATFORM_DIR ${PLATFORM_DIR} ABSOLUTE)
file(GLOB platform_headers RELATIVE ${PLATFORM_DIR} ${PLATFORM_DIR}/*.hpp)
list(JOIN platform_headers "|" platform_pattern)
string(REPLACE "." "\\." platform_pattern "${platform_pattern}")

file(GLOB_RECURSE neutral_sources ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.in)
set(violations "")
foreach(source IN LISTS neutral_sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<(gtk|gdk|webkit2|JavaScriptCore|gio)/" OR line MATCHES "[\"/](${platform_pattern})\"")
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
      string(APPEND violations "  ${where}: ${line}\n")
    endif()
  endforeach()
endforeach()
# Nor does a library under src/ compile a file of the platform layer.
file(GLOB_RECURSE build_files ${SOURCE_DIR}/CMakeLists.txt)
foreach(build_file IN LISTS build_files)
  file(STRINGS ${build_file} compiled REGEX "^[^#]*native/linux/[A-Za-z0-9_/]+\\.(cpp|c)")
  foreach(line IN LISTS compiled)
    file(RELATIVE_PATH where ${SOURCE_DIR} ${build_file})
    string(APPEND violations "  ${where}: ${line}\n")
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Platform-neutral code under src/ reaches the platform layer:\n${violations}"
                      "Put the platform part in native/linux behind an interface that src/ declares.")
endif()
list(LENGTH neutral_sources checked)
message(STATUS "src/ reaches nothing of the platform layer (${checked} sources checked)")
