# cmake -DIN=<binary> -DOUT=<header> -P bin2h.cmake: the boot code as a byte array.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
if(NOT bytes EQUAL 426)
  message(FATAL_ERROR "default boot code is ${bytes} bytes, not 426")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "// default_boot_code.h --- generated from engine/disk/mbr/mbr.asm; do not edit\n"
  "#pragma once\n#include <cstdint>\n\nnamespace volcore {\n"
  "inline constexpr uint8_t kDefaultBootCode[426] = {${body}};\n}  // namespace volcore\n")
