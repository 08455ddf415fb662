// format_string.h --- printf-style formatting into a caller's narrow buffer
#pragma once

#include <cstdarg>
#include <cstdint>

namespace svx {

// A counted string record for %Z: length in bytes, capacity, text (narrow,
// or UTF-16 with the l or w size).
struct CountedString {
  uint16_t length;
  uint16_t capacity;
  const void* text;
};

// Formats into `buffer` of `capacity` bytes, NUL-terminated; answers the
// number of characters, or -1 when the result (with its NUL) does not fit,
// which leaves an empty text (nothing is written past the buffer). Flags
// ' ' '#' '+' '-' '0', width and precision (also '*'), sizes h l L w I32 I64,
// conversions c C s S Z d i u o x X p n; a null text prints "(NULL)"; wide
// text is converted to the OEM code page character by character.
int32_t FormatString(char* buffer, uint32_t capacity, const char* fmt, ...);
int32_t FormatStringV(char* buffer, uint32_t capacity, const char* fmt, va_list args);

}  // namespace svx
