// string_printf.cpp --- the UTF-16 printf engine behind FXWString::format
#include "library/string_printf.h"

#include "library/printf_conversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>

namespace {

// Width and precision above this cannot change the (cut) output, and
// clamping keeps the narrow number formatting small.
constexpr int kClamp = kMaxFormattedLength + 1;

using printf_conversion::Conversion;

// Appends with the output limit in mind, so that a huge width cannot make
// the string grow past what is kept.
class Sink {
 public:
  // Cuts the run to the remaining room; with none left, nothing is appended.
  void put(const char16_t* p, int32_t n) {
    n = std::min<int32_t>(n, room());
    if (n > 0) out_.append(p, n);
  }
  void put(char16_t c, int32_t count = 1) {
    count = std::min<int32_t>(count, room());
    for (int32_t i = 0; i < count; ++i) out_.append(c);
  }
  void putAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n && room() > 0; ++i)
      out_.append(static_cast<char16_t>(static_cast<unsigned char>(p[i])));
  }
  bool full() const { return out_.length() >= kMaxFormattedLength; }
  FXWString take() { return std::move(out_); }

 private:
  int32_t room() const { return kMaxFormattedLength - out_.length(); }
  FXWString out_;
};

// Pads `body` (already cut to precision) to the field width; as in the
// Windows library, the 0 flag pads text with zeros too.
void putPadded(Sink& sink, const Conversion& s, const char16_t* body, int32_t n) {
  // Width 5 with 2 units of text gives 3 of padding; text at or beyond the width gets none and is
  // not cut.
  int32_t pad = s.width > n ? s.width - n : 0;
  if (!s.left) sink.put(s.zero ? u'0' : u' ', pad);
  sink.put(body, n);
  // Left alignment pads with blanks even when the 0 flag is set.
  if (s.left) sink.put(u' ', pad);
}

template <typename T>
void putNumber(Sink& sink, const std::string& f, T value) {
  char small[128];
  // snprintf returns the length it needs even when the buffer is too small, so a long result is
  // formatted again into a buffer of that size plus the terminator.
  int n = std::snprintf(small, sizeof small, f.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    sink.putAscii(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f.c_str(), value);
  sink.putAscii(big.data(), static_cast<size_t>(n));
}

void formatInteger(Sink& sink, const Conversion& s, va_list& args) {
  // The argument is taken once and kept, because formatting may run twice and a second read would
  // consume the next argument.
  const printf_conversion::Integer value = printf_conversion::TakeInteger(s, args);
  char small[128];
  int n = printf_conversion::FormatInteger(s, value, small, sizeof small, kClamp);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    sink.putAscii(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  printf_conversion::FormatInteger(s, value, big.data(), big.size(), kClamp);
  sink.putAscii(big.data(), static_cast<size_t>(n));
}

void formatFloat(Sink& sink, const Conversion& s, va_list& args) {
  // The argument is read as a double whatever size prefix was written; a float is promoted to
  // double when passed through an ellipsis.
  double v = va_arg(args, double);
  putNumber(sink, printf_conversion::NarrowConversion(s, "", static_cast<char>(s.conv), kClamp), v);
}

void formatPointer(Sink& sink, const Conversion& s, va_list& args) {
  const void* p = va_arg(args, const void*);
  // Two hex digits per byte plus the terminator: 16 digits for 8-byte pointers.
  char digits[2 * sizeof(void*) + 1];
  std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  FXWString body;
  for (const char* c = digits; *c; ++c) body.append(static_cast<char16_t>(*c));
  Conversion plain = s;
  // The digits already have their full width, so any extra field width is filled with blanks.
  plain.zero = false;
  putPadded(sink, plain, body.getBuffer(), body.length());
}

void formatChar(Sink& sink, const Conversion& s, bool upper, va_list& args) {
  // char and char16_t are promoted to int when passed through an ellipsis.
  int v = va_arg(args, int);
  FXWString body;
  if (printf_conversion::WantsNarrow(s, upper)) {
    char b = static_cast<char>(v);
    body = FXWString(&b, 1, nullptr);
  } else {
    body = FXWString(static_cast<char16_t>(v));
  }
  putPadded(sink, s, body.getBuffer(), body.length());
}

void formatText(Sink& sink, const Conversion& s, bool upper, va_list& args) {
  FXWString body;
  if (printf_conversion::WantsNarrow(s, upper)) {
    const char* p = va_arg(args, const char*);
    if (p == nullptr) {
      body = FXWString(u"(null)");
    } else {
      // Precision counts bytes of narrow text; never read past it.
      size_t n = s.precision >= 0 ? ::strnlen(p, static_cast<size_t>(s.precision)) : std::strlen(p);
      body = FXWString(p, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)), nullptr);
    }
  } else {
    const char16_t* p = va_arg(args, const char16_t*);
    if (p == nullptr) p = u"(null)";
    // Precision is tested before p[n] is read, so text of exactly that length needs no terminator.
    // Without a precision the scan ends at the terminator or at kClamp, beyond which the output
    // would be cut anyway.
    int32_t n = 0;
    while ((s.precision < 0 || n < s.precision) && p[n] != 0 && n < kClamp) ++n;
    body = FXWString(p, n);
  }
  int32_t n = body.length();
  // This also cuts the null text: precision 3 prints "(nu".
  if (s.precision >= 0 && n > s.precision) n = s.precision;
  putPadded(sink, s, body.getBuffer(), n);
}

}  // namespace

FXWString formatWideV(const char16_t* fmt, va_list ap) {
  Sink sink;
  if (fmt == nullptr) return sink.take();
  va_list args;
  // A local copy is needed because the helpers advance it by reference, and where va_list is an
  // array type the parameter has decayed to a pointer that cannot bind to them.
  va_copy(args, ap);
  const char16_t* p = fmt;
  while (*p != 0 && !sink.full()) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p != 0 && *p != u'%') ++p;
      sink.put(run, static_cast<int32_t>(p - run));
      continue;
    }
    // Remembers the percent sign so that an unknown conversion can be copied whole.
    const char16_t* start = p++;
    if (*p == u'%') {
      sink.put(u'%');
      ++p;
      continue;
    }
    // Leaves p on the conversion character, or on the terminator if the format ends first, and
    // takes the values for * from args.
    Conversion s = printf_conversion::ReadConversion(p, args, kClamp);
    switch (s.conv) {
      case U'd': case U'i': case U'u': case U'o': case U'x': case U'X':
        formatInteger(sink, s, args);
        break;
      case U'e': case U'E': case U'f': case U'F': case U'g': case U'G': case U'a': case U'A':
        formatFloat(sink, s, args);
        break;
      case U'c': formatChar(sink, s, false, args); break;
      case U'C': formatChar(sink, s, true, args); break;
      case U's': formatText(sink, s, false, args); break;
      case U'S': formatText(sink, s, true, args); break;
      case U'p': formatPointer(sink, s, args); break;
      // The pointer is still consumed so that later conversions get their own arguments.
      case U'n': (void)va_arg(args, void*); break;
      default:
        // Unknown or cut-off conversion: keep the text as written.
        if (s.conv == 0) {
          // Here p stands on the terminator and must not be advanced; continue skips the increment
          // below, and the loop ends.
          sink.put(start, static_cast<int32_t>(p - start));
          continue;
        }
        sink.put(start, static_cast<int32_t>(p + 1 - start));
        break;
    }
    ++p;
  }
  va_end(args);
  return sink.take();
}

FXWString formatWide(const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FXWString r = formatWideV(fmt, args);
  va_end(args);
  return r;
}
