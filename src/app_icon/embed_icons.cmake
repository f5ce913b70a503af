# Writes a C++ source defining bundled_icons() from PNG files.
# cmake -DOUTPUT=<file.cpp> -DINPUTS=<a.png|b.png> -P embed_icons.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(definitions "")
set(entries "")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Line breaks every 32 bytes keep the generated file readable in a diff or an editor.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
  get_filename_component(name "${input}" NAME)
  string(APPEND definitions "const unsigned char icon_${index}[] = {\n    ${bytes}};\n")
  string(APPEND entries "    {\"${name}\", icon_${index}, sizeof icon_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from icons/ by embed_icons.cmake; do not edit.
#include \"bundled_icons.hpp\"

namespace plumdial::app_icon {

namespace {
${definitions}
const BundledIcon icons[] = {
${entries}};
}  // namespace

std::span<const BundledIcon> bundled_icons() { return icons; }

}  // namespace plumdial::app_icon
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
