// ascii_case.h --- upper case for the ASCII letters only, as drive letters, UNC
// prefixes and 8.3 names are compared
#pragma once

namespace win32 {

inline char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace win32
