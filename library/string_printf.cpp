// string_printf.cpp --- the UTF-16 printf engine behind FXWString::format
#include "library/string_printf.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>

namespace {

// Width and precision above this cannot change the (cut) output, and
// clamping keeps the narrow number formatting small.
constexpr int kClamp = kMaxFormattedLength + 1;

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  enum Size { kDefault, kChar, kShort, kInt32, kInt64, kPointer, kWideFlag, kNarrowFlag } size = kDefault;
  char16_t conv = 0;
};

// Appends with the output limit in mind, so that a huge width cannot make
// the string grow past what is kept.
class Sink {
 public:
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

int readNumber(const char16_t*& p) {
  long long n = 0;
  while (*p >= u'0' && *p <= u'9') {
    n = std::min<long long>(n * 10 + (*p - u'0'), kClamp);
    ++p;
  }
  return static_cast<int>(n);
}

// Pads `body` (already cut to precision) to the field width; as in the
// Windows library, the 0 flag pads text with zeros too.
void putPadded(Sink& sink, const Spec& s, const char16_t* body, int32_t n) {
  int32_t pad = s.width > n ? s.width - n : 0;
  if (!s.left) sink.put(s.zero ? u'0' : u' ', pad);
  sink.put(body, n);
  if (s.left) sink.put(u' ', pad);
}

std::string narrowSpec(const Spec& s, const char* lengthMod, char conv) {
  std::string f = "%";
  if (s.left) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.alt) f += '#';
  if (s.zero) f += '0';
  if (s.width > 0) f += std::to_string(std::min(s.width, kClamp));
  if (s.precision >= 0) f += "." + std::to_string(std::min(s.precision, kClamp));
  f += lengthMod;
  f += conv;
  return f;
}

template <typename T>
void putNumber(Sink& sink, const std::string& f, T value) {
  char small[128];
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

void formatInteger(Sink& sink, const Spec& s, va_list& args) {
  bool isSigned = s.conv == u'd' || s.conv == u'i';
  long long sv = 0;
  unsigned long long uv = 0;
  switch (s.size) {
    case Spec::kInt64:
    case Spec::kPointer:
      if (isSigned) sv = va_arg(args, long long);
      else uv = va_arg(args, unsigned long long);
      break;
    case Spec::kShort: {
      int v = va_arg(args, int);
      if (isSigned) sv = static_cast<short>(v);
      else uv = static_cast<unsigned short>(v);
      break;
    }
    case Spec::kChar: {
      int v = va_arg(args, int);
      if (isSigned) sv = static_cast<signed char>(v);
      else uv = static_cast<unsigned char>(v);
      break;
    }
    default:  // int and Windows' 32-bit long
      if (isSigned) sv = va_arg(args, int);
      else uv = va_arg(args, unsigned int);
      break;
  }
  std::string f = narrowSpec(s, "ll", static_cast<char>(s.conv));
  if (isSigned) putNumber(sink, f, sv);
  else putNumber(sink, f, uv);
}

void formatFloat(Sink& sink, const Spec& s, va_list& args) {
  double v = va_arg(args, double);
  putNumber(sink, narrowSpec(s, "", static_cast<char>(s.conv)), v);
}

void formatPointer(Sink& sink, const Spec& s, va_list& args) {
  const void* p = va_arg(args, const void*);
  char digits[2 * sizeof(void*) + 1];
  std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  FXWString body;
  for (const char* c = digits; *c; ++c) body.append(static_cast<char16_t>(*c));
  Spec plain = s;
  plain.zero = false;
  putPadded(sink, plain, body.getBuffer(), body.length());
}

bool wantsNarrow(const Spec& s, bool upper) {
  if (s.size == Spec::kShort) return true;
  if (s.size == Spec::kWideFlag || s.size == Spec::kInt32) return false;
  return upper;
}

void formatChar(Sink& sink, const Spec& s, bool upper, va_list& args) {
  int v = va_arg(args, int);
  FXWString body;
  if (wantsNarrow(s, upper)) {
    char b = static_cast<char>(v);
    body = FXWString(&b, 1, nullptr);
  } else {
    body = FXWString(static_cast<char16_t>(v));
  }
  putPadded(sink, s, body.getBuffer(), body.length());
}

void formatText(Sink& sink, const Spec& s, bool upper, va_list& args) {
  FXWString body;
  if (wantsNarrow(s, upper)) {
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
    int32_t n = 0;
    while ((s.precision < 0 || n < s.precision) && p[n] != 0 && n < kClamp) ++n;
    body = FXWString(p, n);
  }
  int32_t n = body.length();
  if (s.precision >= 0 && n > s.precision) n = s.precision;
  putPadded(sink, s, body.getBuffer(), n);
}

// Reads the flags, width, precision and size of one conversion; `p` points
// after the '%'.
Spec readSpec(const char16_t*& p, va_list& args) {
  Spec s;
  for (;; ++p) {
    if (*p == u'-') s.left = true;
    else if (*p == u'+') s.plus = true;
    else if (*p == u' ') s.space = true;
    else if (*p == u'#') s.alt = true;
    else if (*p == u'0') s.zero = true;
    else break;
  }
  if (*p == u'*') {
    ++p;
    int w = va_arg(args, int);
    if (w < 0) {
      s.left = true;
      w = w == INT_MIN ? INT_MAX : -w;
    }
    s.width = std::min(w, kClamp);
  } else {
    s.width = readNumber(p);
  }
  if (*p == u'.') {
    ++p;
    if (*p == u'*') {
      ++p;
      int v = va_arg(args, int);
      s.precision = v < 0 ? -1 : std::min(v, kClamp);
    } else {
      s.precision = readNumber(p);
    }
  }
  if (p[0] == u'h' && p[1] == u'h') { s.size = Spec::kChar; p += 2; }
  else if (p[0] == u'h') { s.size = Spec::kShort; ++p; }
  else if (p[0] == u'l' && p[1] == u'l') { s.size = Spec::kInt64; p += 2; }
  else if (p[0] == u'l') { s.size = Spec::kInt32; ++p; }
  else if (p[0] == u'w') { s.size = Spec::kWideFlag; ++p; }
  else if (p[0] == u'L') { ++p; }
  else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { s.size = Spec::kInt64; p += 3; }
  else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { s.size = Spec::kInt32; p += 3; }
  else if (p[0] == u'I' || p[0] == u'z' || p[0] == u't') { s.size = Spec::kPointer; ++p; }
  else if (p[0] == u'j') { s.size = Spec::kInt64; ++p; }
  s.conv = *p;
  return s;
}

}  // namespace

FXWString formatWideV(const char16_t* fmt, va_list ap) {
  Sink sink;
  if (fmt == nullptr) return sink.take();
  va_list args;
  va_copy(args, ap);
  const char16_t* p = fmt;
  while (*p != 0 && !sink.full()) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p != 0 && *p != u'%') ++p;
      sink.put(run, static_cast<int32_t>(p - run));
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      sink.put(u'%');
      ++p;
      continue;
    }
    Spec s = readSpec(p, args);
    switch (s.conv) {
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        formatInteger(sink, s, args);
        break;
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        formatFloat(sink, s, args);
        break;
      case u'c': formatChar(sink, s, false, args); break;
      case u'C': formatChar(sink, s, true, args); break;
      case u's': formatText(sink, s, false, args); break;
      case u'S': formatText(sink, s, true, args); break;
      case u'p': formatPointer(sink, s, args); break;
      case u'n': (void)va_arg(args, void*); break;
      default:
        // Unknown or cut-off conversion: keep the text as written.
        if (s.conv == 0) {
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
