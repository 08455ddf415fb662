// string_printf.h --- printf-style formatting over UTF-16 with the Windows C library's wide conventions
#pragma once

#include <cstdarg>
#include <cstdint>

#include "library/fxwstring.h"

// Longest text the formatter produces; longer output is cut there.
constexpr int32_t kMaxFormattedLength = 32766;

// Formats as the Windows wide printf family does, over char16_t:
//   %s %ls %ws   zero-terminated UTF-16 text (null prints "(null)")
//   %S %hs       zero-terminated bytes in the platform code page
//   %c %lc %wc   one UTF-16 code unit; %C %hc one byte
//   %d %i %u %o %x %X  32-bit unless sized: hh h l(32-bit) ll I64 I32
//                      I z t j (I, z, t: pointer size)
//   %e %E %f %F %g %G %a %A  double (L is double too, as on Windows)
//   %p           the pointer as upper-case hex, pointer-width digits
// with the flags - + space # 0, width and precision (also as *).
// %n writes nothing (the Windows library refuses it by default). An unknown
// conversion is copied to the output as it stands. A null format gives the
// empty text.
FXWString formatWideV(const char16_t* fmt, va_list args);
FXWString formatWide(const char16_t* fmt, ...);
