# Writes a C++ source that holds files' bytes, one function per file:
#   cmake -DOUTPUT=out.cpp -DHEADER=src/x/files.h -DNAMESPACE=trovik::x
#         "-DFILES=a/phone.html|a/phone.css" -P embed.cmake
# A file's function is named after the file: phone.html gives phone_html().
# HEADER declares them, so the compiler checks both sides agree. Bytes are
# written as numbers, so no text in a file can end a literal early.

foreach(var OUTPUT HEADER NAMESPACE FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed.cmake: ${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" FILES "${FILES}")
# 24 bytes a line (CMake's expressions have no counted repeats).
string(REPEAT "0x..," 24 line)
set(body "// Written by cmake/embed.cmake from the files named below: edit those.\n\n")
string(APPEND body "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" symbol)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "embed.cmake: ${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  string(APPEND body "\n// ${name}\nnamespace {\nconstexpr unsigned char k_${symbol}[] = {\n${bytes}\n};\n}  // namespace\n"
         "std::string_view ${symbol}() {\n"
         "  return {reinterpret_cast<const char*>(k_${symbol}), sizeof k_${symbol}};\n}\n")
endforeach()
string(APPEND body "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${body}")
