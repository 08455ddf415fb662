// printf_spec.cpp --- integer arguments and their text for both printf formatters
#include "library/printf_spec.h"

#include <cstdio>

namespace printf_spec {

// Takes an integer argument from the va_list by its size and turns it into text through snprintf,
// with a format string put together again from the parsed flags; the signedness settled here
// selects the field used at both ends.
Integer TakeInteger(const Spec& s, va_list& args) {
  Integer v;
  v.isSigned = s.conv == U'd' || s.conv == U'i';
  switch (s.size) {
    case Spec::kInt64:
    case Spec::kPointer:
      if (v.isSigned) v.sv = va_arg(args, long long);
      else v.uv = va_arg(args, unsigned long long);
      break;
    case Spec::kShort: {
      int x = va_arg(args, int);
      if (v.isSigned) v.sv = static_cast<short>(x);
      else v.uv = static_cast<unsigned short>(x);
      break;
    }
    // A char is passed as int and narrowed after the fetch, so 300 under %hhu becomes 44.
    case Spec::kChar: {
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

std::string NarrowSpec(const Spec& s, const char* lengthMod, char conv, int clamp) {
  std::string f = "%";
  if (s.left) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.alt) f += '#';
  if (s.zero) f += '0';
  // Width 0 is the same as no width and is left out, whereas precision 0 changes the output and is
  // written.
  if (s.width > 0) f += std::to_string(std::min(s.width, clamp));
  if (s.precision >= 0) f += "." + std::to_string(std::min(s.precision, clamp));
  f += lengthMod;
  f += conv;
  return f;
}

int FormatInteger(const Spec& s, const Integer& value, char* out, size_t capacity, int clamp) {
  // The value was already narrowed and then widened to 64 bits, hence "ll" for all sizes: zero
  // flag, width 8 and conv x give "%08llx".
  const std::string f = NarrowSpec(s, "ll", static_cast<char>(s.conv), clamp);
  return value.isSigned ? std::snprintf(out, capacity, f.c_str(), value.sv)
                        : std::snprintf(out, capacity, f.c_str(), value.uv);
}

}  // namespace printf_spec
