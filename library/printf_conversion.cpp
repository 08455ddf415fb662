// printf_conversion.cpp --- integer arguments and their text for both printf formatters
#include "library/printf_conversion.h"

#include <cstdio>

namespace printf_conversion {

// Fetches an integer argument in the size its conversion names, then prints it by rebuilding a
// narrow format string for snprintf; isSigned decides which of the two Integer fields is filled
// here and read again when the text is written.
Integer TakeInteger(const Conversion& s, va_list& args) {
  Integer v;
  v.isSigned = s.conv == U'd' || s.conv == U'i';
  switch (s.size) {
    case Conversion::kInt64:
    case Conversion::kPointer:
      if (v.isSigned) v.sv = va_arg(args, long long);
      else v.uv = va_arg(args, unsigned long long);
      break;
    // Variadic arguments narrower than int arrive promoted, so an int is fetched and then cut
    // down: 65537 under %hd becomes 1.
    case Conversion::kShort: {
      int x = va_arg(args, int);
      if (v.isSigned) v.sv = static_cast<short>(x);
      else v.uv = static_cast<unsigned short>(x);
      break;
    }
    case Conversion::kChar: {
      int x = va_arg(args, int);
      if (v.isSigned) v.sv = static_cast<signed char>(x);
      else v.uv = static_cast<unsigned char>(x);
      break;
    }
    default:  // int and Windows' 32-bit long
      if (v.isSigned) v.sv = va_arg(args, int);
      else v.uv = va_arg(args, unsigned int);
      break;
  }
  return v;
}

std::string NarrowConversion(const Conversion& s, const char* lengthMod, char conv, int clamp) {
  std::string f = "%";
  if (s.left) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.alt) f += '#';
  if (s.zero) f += '0';
  if (s.width > 0) f += std::to_string(std::min(s.width, clamp));
  // Precision 0 must be kept, unlike width 0, because "%.0d" writes nothing for the value 0; only
  // a negative precision means none.
  if (s.precision >= 0) f += "." + std::to_string(std::min(s.precision, clamp));
  f += lengthMod;
  f += conv;
  return f;
}

int FormatInteger(const Conversion& s, const Integer& value, char* out, size_t capacity, int clamp) {
  // Both Integer fields are long long sized, so "ll" is right whatever size the argument had.
  const std::string f = NarrowConversion(s, "ll", static_cast<char>(s.conv), clamp);
  return value.isSigned ? std::snprintf(out, capacity, f.c_str(), value.sv)
                        : std::snprintf(out, capacity, f.c_str(), value.uv);
}

}  // namespace printf_conversion
