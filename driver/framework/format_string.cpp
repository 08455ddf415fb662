// format_string.cpp --- the driver's narrow printf
#include "driver/framework/format_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library/printf_conversion.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

using printf_conversion::Conversion;

// Formats printf-style text straight into the caller's narrow buffer through Out, which counts the
// characters and remembers an overflow. FormatStringV copies plain text, has printf_conversion
// read each conversion, and takes the arguments from a private copy of the list. Text and Padded
// apply precision and field width to strings, while integers are first built in a work array of
// the size below. An overflow ends the loop, and Finish then empties the buffer.
constexpr int kWorkArea = 512;  // numbers are built here

class Out {
 public:
  Out(char* buffer, uint32_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Put(char c, int count = 1) {
    for (int i = 0; i < count; ++i) {
      // One byte stays reserved for the NUL: with capacity 4, "abc" is stored, and a fourth
      // character finds 3 + 1 >= 4 and only sets the flag.
      if (length_ + 1 >= capacity_) {
        overflow_ = true;
        return;
      }
      buffer_[length_++] = c;
    }
  }
  bool overflow() const { return overflow_; }
  uint32_t length() const { return length_; }
  void Finish() {
    if (capacity_ == 0) return;
    buffer_[overflow_ ? 0 : length_] = 0;
  }

 private:
  char* buffer_;
  uint32_t capacity_;
  uint32_t length_ = 0;
  bool overflow_ = false;
};

// Pads a body of n characters produced by `emit(i)` to the field width.
template <typename F>
void Padded(Out& out, const Conversion& s, int n, F emit) {
  // Width 5 with a body of 3 gives pad 2; a body longer than the width is not cut. Zeros go only
  // in front, so a left-aligned body is filled with blanks whatever the zero flag says.
  const int pad = s.width > n ? s.width - n : 0;
  if (!s.left) out.Put(s.zero ? '0' : ' ', pad);
  for (int i = 0; i < n && !out.overflow(); ++i) out.Put(emit(i));
  if (s.left) out.Put(' ', pad);
}

void Text(Out& out, const Conversion& s, const void* text, bool wide, int32_t knownLength) {
  if (!text) {
    text = "(NULL)";
    wide = false;
    knownLength = -1;
  }
  int n = 0;
  // The scans below test the limit before they read a character, so text with a precision needs no
  // NUL within it. A null text is cut as well: %.3s prints "(NU".
  const int limit = s.precision >= 0 ? s.precision : 0x7FFFFFFF;
  if (knownLength >= 0) n = std::min<int32_t>(knownLength, limit);
  else if (wide) while (n < limit && static_cast<const char16_t*>(text)[n]) ++n;
  else while (n < limit && static_cast<const char*>(text)[n]) ++n;
  if (wide) {
    auto* w = static_cast<const char16_t*>(text);
    Padded(out, s, n, [&](int i) { return static_cast<char>(ifsmgr::UniCharToOEM(w[i])); });
  } else {
    auto* c = static_cast<const char*>(text);
    Padded(out, s, n, [&](int i) { return c[i]; });
  }
}

}  // namespace

int32_t FormatStringV(char* buffer, uint32_t capacity, const char* fmt, va_list ap) {
  Out out(buffer, capacity);
  if (!buffer || capacity == 0) return -1;
  if (!fmt) fmt = "";
  va_list args;
  // Walking a copy leaves the caller's list where it was. The early return above comes before the
  // copy, so it owes no va_end.
  va_copy(args, ap);
  const char* p = fmt;
  while (*p && !out.overflow()) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    if (*p == '%') {
      out.Put(*p++);
      continue;
    }
    Conversion s = printf_conversion::ReadConversion(p, args, kWorkArea - 2);
    switch (s.conv) {
      case U'd': case U'i': case U'u': case U'o': case U'x': case U'X': {
        char work[kWorkArea];
        const int n = printf_conversion::FormatInteger(s, printf_conversion::TakeInteger(s, args), work,
                                                 sizeof work, kWorkArea - 2);
        // A number that failed or does not fit the work area prints nothing, and formatting goes
        // on behind it.
        if (n < 0 || n >= kWorkArea) break;
        for (int i = 0; i < n; ++i) out.Put(work[i]);
        break;
      }
      case U'p': {
        char work[16];
        const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(args, const void*)));
        const int n = std::snprintf(work, sizeof work, "%08X", v);
        Conversion plain = s;
        // The digits already carry zeros up to eight, so the field is filled with blanks: %012p of
        // 0x1A2B gives four blanks and "00001A2B".
        plain.zero = false;
        Padded(out, plain, n, [&](int i) { return work[i]; });
        break;
      }
      case U'c': case U'C': {
        const int v = va_arg(args, int);
        // Here lower case is narrow: h forces narrow, l and w wide.
        const char c = printf_conversion::WantsNarrow(s, s.conv == U'c')
                           ? static_cast<char>(v)
                           : static_cast<char>(ifsmgr::UniCharToOEM(static_cast<char16_t>(v)));
        Padded(out, s, 1, [&](int) { return c; });
        break;
      }
      case U's': case U'S': {
        const bool narrow = printf_conversion::WantsNarrow(s, s.conv == U's');
        Text(out, s, va_arg(args, const void*), !narrow, -1);
        break;
      }
      case U'Z': {
        const auto* counted = va_arg(args, const CountedString*);
        // The record's length counts bytes, so wide text halves it: 10 bytes are 5 characters.
        // Text then relies on that count and looks for no NUL.
        const bool wide = s.size == Conversion::kInt32 || s.size == Conversion::kWideFlag;
        if (!counted || !counted->text) Text(out, s, nullptr, false, -1);
        else Text(out, s, counted->text, wide, wide ? counted->length / 2 : counted->length);
        break;
      }
      case U'n': {
        if (int* where = va_arg(args, int*)) *where = static_cast<int>(out.length());
        break;
      }
      case 0:
        // Stepping back lets the shared ++p below land on the NUL again, which ends the loop
        // instead of running past the text.
        --p;  // the text ended inside the conversion
        break;
      default:
        out.Put(static_cast<char>(s.conv));
        break;
    }
    ++p;
  }
  va_end(args);
  out.Finish();
  return out.overflow() ? -1 : static_cast<int32_t>(out.length());
}

int32_t FormatString(char* buffer, uint32_t capacity, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int32_t n = FormatStringV(buffer, capacity, fmt, args);
  va_end(args);
  return n;
}

}  // namespace svx
