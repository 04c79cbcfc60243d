# cmake -DDIR=<folder> -DOUT=<file.cpp> -DHEADER=<include> -DNAMESPACE=<ns> -DFUNCTION=<name> -P EmbedFiles.cmake
# Writes a C++ source holding every file below DIR as bytes. HEADER declares the
# struct EmbeddedFile {name, content} and `std::span<const EmbeddedFile> FUNCTION()`
# in namespace NAMESPACE, which the source defines. With -DFILES=<a;b> only those
# files of DIR are embedded.
if(DEFINED FILES)
  set(files ${FILES})
else()
  file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*)
endif()
list(SORT files)
set(body "// Generated at build time by cmake/EmbedFiles.cmake. Do not edit.\n")
string(APPEND body "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(index 0)
set(table "")
foreach(name IN LISTS files)
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char file_${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(file_${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "const EmbeddedFile kFiles[] = {\n${table}};\n}  // namespace\n\n")
string(APPEND body "std::span<const EmbeddedFile> ${FUNCTION}() { return kFiles; }\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
