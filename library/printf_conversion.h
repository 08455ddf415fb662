// printf_conversion.h --- one printf conversion: its flags, width, precision and size, and its integer text
//
// Shared by the UTF-16 formatter (string_printf.cpp) and the driver's narrow
// one, which differ in their texts but not in how a conversion is read or a
// number is written.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace printf_conversion {

struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  enum Size { kDefault, kChar, kShort, kInt32, kInt64, kPointer, kWideFlag, kNarrowFlag } size = kDefault;
  char32_t conv = 0;
};

// Reads a decimal number, clamped to `clamp`.
template <typename C>
int ReadNumber(const C*& p, int clamp) {
  long long n = 0;
  while (*p >= C('0') && *p <= C('9')) {
    n = std::min<long long>(n * 10 + (*p - C('0')), clamp);
    ++p;
  }
  return static_cast<int>(n);
}

// Reads the flags, width, precision and size of one conversion; `p` points
// after the '%' and ends on the conversion character (0 when the text ends).
// Widths and precisions are clamped to `clamp`; '*' takes them from `args`.
template <typename C>
Conversion ReadConversion(const C*& p, va_list& args, int clamp) {
  Conversion s;
  for (;; ++p) {
    if (*p == C('-')) s.left = true;
    else if (*p == C('+')) s.plus = true;
    else if (*p == C(' ')) s.space = true;
    else if (*p == C('#')) s.alt = true;
    else if (*p == C('0')) s.zero = true;
    else break;
  }
  if (*p == C('*')) {
    ++p;
    int w = va_arg(args, int);
    if (w < 0) {
      s.left = true;
      w = w == INT_MIN ? INT_MAX : -w;
    }
    s.width = std::min(w, clamp);
  } else {
    s.width = ReadNumber(p, clamp);
  }
  if (*p == C('.')) {
    ++p;
    if (*p == C('*')) {
      ++p;
      int v = va_arg(args, int);
      s.precision = v < 0 ? -1 : std::min(v, clamp);
    } else {
      s.precision = ReadNumber(p, clamp);
    }
  }
  if (p[0] == C('h') && p[1] == C('h')) { s.size = Conversion::kChar; p += 2; }
  else if (p[0] == C('h')) { s.size = Conversion::kShort; ++p; }
  else if (p[0] == C('l') && p[1] == C('l')) { s.size = Conversion::kInt64; p += 2; }
  else if (p[0] == C('l')) { s.size = Conversion::kInt32; ++p; }
  else if (p[0] == C('w')) { s.size = Conversion::kWideFlag; ++p; }
  else if (p[0] == C('L')) { ++p; }
  else if (p[0] == C('I') && p[1] == C('6') && p[2] == C('4')) { s.size = Conversion::kInt64; p += 3; }
  else if (p[0] == C('I') && p[1] == C('3') && p[2] == C('2')) { s.size = Conversion::kInt32; p += 3; }
  else if (p[0] == C('I') || p[0] == C('z') || p[0] == C('t')) { s.size = Conversion::kPointer; ++p; }
  else if (p[0] == C('j')) { s.size = Conversion::kInt64; ++p; }
  s.conv = static_cast<char32_t>(*p);
  return s;
}

// True when a c/s conversion (upper: C/S) takes narrow text by its size.
inline bool WantsNarrow(const Conversion& s, bool upper) {
  if (s.size == Conversion::kShort) return true;
  if (s.size == Conversion::kWideFlag || s.size == Conversion::kInt32) return false;
  return upper;
}

// The integer argument of a d i u o x X conversion, taken by its size.
struct Integer {
  bool isSigned = false;
  long long sv = 0;
  unsigned long long uv = 0;
};
Integer TakeInteger(const Conversion& s, va_list& args);

// The C library's format for one conversion: flags, width and precision
// (clamped to `clamp`), then `lengthMod` and `conv`.
std::string NarrowConversion(const Conversion& s, const char* lengthMod, char conv, int clamp);

// Writes the integer's text (flags, width and precision applied) into `out`;
// answers the length of the whole text, which may exceed `capacity` (the part
// written is cut there and NUL-terminated when capacity is not 0). Negative
// on a formatting failure.
int FormatInteger(const Conversion& s, const Integer& value, char* out, size_t capacity, int clamp);

}  // namespace printf_conversion
