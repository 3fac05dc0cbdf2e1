# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<identifier> -P EmbedText.cmake
# Writes a C++ source that defines `const char* const VelkorHost::NAME` as
# the file's bytes (with a terminating zero) and `NAME_size` as their count.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Lines of about a hundred characters, for editors and compilers alike.
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace VelkorHost {\n"
  "extern const char ${NAME}[];\nextern const std::size_t ${NAME}_size;\n"
  "const char ${NAME}[] = {\n${bytes}'\\0'};\nconst std::size_t ${NAME}_size = ${size};\n}\n")
