# Turns a text file into a C++ source that defines it as a string.
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=kName -DFILE_NAME=shown/name -DHEADER=Name.h -P EmbedText.cmake
file(READ "${INPUT}" text)
set(delimiter "embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains )${delimiter}\", which ends the raw string")
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated from ${FILE_NAME} by EmbedText.cmake; edit that file instead.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace modhost {\n\n"
  "const char* const ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n"
  "const char* const ${NAME}File = \"${FILE_NAME}\";\n\n"
  "}  // namespace modhost\n")
# Rewritten only when it changes, so that an unchanged text rebuilds nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
