# Turns the files of the web folder into a C++ source, so that the demo backend
# serves them from its own binary and never reads the source tree at run time.
# Run as: cmake -DOUTPUT=<file.cpp> -DFILES=<a;b;...> -DBASE=<folder> -P embed.cmake
set(body "")
set(table "")
set(index 0)
foreach(file ${FILES})
  file(RELATIVE_PATH name "${BASE}" "${file}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char file_${index}[] = {${bytes} 0x00};\n")
  string(APPEND table "    {\"/${name}\", {reinterpret_cast<const char*>(file_${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from tools/demo-backend/web by embed.cmake; do not edit.
#include \"embedded_web.hpp\"

namespace {
${body}}  // namespace

const std::vector<EmbeddedFile>& embedded_web_files() {
  static const std::vector<EmbeddedFile> files = {
${table}  };
  return files;
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
