// fxwstring.cpp --- FXWString construction, UTF-8 edges, sections and concatenation
#include "library/fxwstring.h"

#include "library/string_printf.h"

// Builds, converts, splits and joins strings as thin layers over ICU's UnicodeString. Field
// extraction runs from sectionWithout through section and substringBetween to substring, whose
// copy gives the result text of its own. Formatting runs from format through vformat to
// formatWideV, and each concatenation copies its left operand and appends the right one.
FXWString::~FXWString() = default;

FXWString::FXWString(const char16_t* text) {
  if (text != nullptr) setTo(text, -1);
}

// The length -1 makes ICU measure the bytes up to their zero terminator.
FXWString::FXWString(const char* bytes, const char* codepage)
    : FXWString(bytes, -1, codepage) {}

FXWString::FXWString(const char* bytes, int32_t length, const char* codepage) {
  if (bytes == nullptr) return;
  // UnicodeString's code-page constructor does the conversion, including
  // the default converter when codepage is null.
  *this = icu::UnicodeString(bytes, length, codepage);
}

FXWString FXWString::fromUtf8(std::string_view utf8) {
  return FXWString(icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
}

std::string FXWString::toUtf8() const {
  std::string out;
  toUTF8String(out);
  return out;
}

const char16_t* FXWString::text() const {
  // Terminating may reallocate the buffer but never changes the content.
  return const_cast<FXWString*>(this)->getTerminatedBuffer();
}

// With count 1 and a comma, "a,b,c" has its hit at 1, so start becomes 2, end is 3 and the result
// is "b". With "a," start equals the length and the field is empty.
FXWString FXWString::section(int32_t count, char16_t delimiter) const {
  int32_t start = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t hit = indexOf(delimiter, start);
    if (hit < 0) return FXWString();
    start = hit + 1;
  }
  int32_t end = indexOf(delimiter, start);
  if (end < 0) end = length();
  return substringBetween(start, end);
}

FXWString FXWString::substring(int32_t start, int32_t length) const {
  // UnicodeString's substring constructor copies and pins the range.
  return FXWString(icu::UnicodeString(*this, start, length));
}

FXWString FXWString::substringBetween(int32_t start, int32_t limit) const {
  // Pinned as ICU pins it: a limit before the start gives the empty string.
  if (start < 0) start = 0;
  // With both ends now non-negative and ordered, the subtraction below cannot overflow, even for
  // the default limit INT32_MAX.
  if (limit < start) limit = start;
  return substring(start, limit - start);
}

FXWString FXWString::sectionWithout(int32_t count, char16_t delimiter,
                                    char16_t removed) const {
  FXWString field = section(count, delimiter);
  // The position stays put after a removal because the following text shifts down into it; "a&&b"
  // is cut twice at 1 and gives "ab".
  int32_t at = 0;
  while ((at = field.indexOf(removed, at)) >= 0) field.remove(at, 1);
  return field;
}

int32_t FXWString::find(char16_t c, int32_t start) const {
  if (start < 0) start = 0;
  return indexOf(c, start);
}

FXWString& FXWString::format(const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
  return *this;
}

// The output is complete before it replaces the content, so fmt and text arguments may point into
// this string.
FXWString& FXWString::vformat(const char16_t* fmt, va_list args) {
  *this = formatWideV(fmt, args);
  return *this;
}

FXWString operator+(const FXWString& a, const FXWString& b) {
  FXWString r(a);
  r.append(b);
  return r;
}

FXWString operator+(const FXWString& a, const icu::UnicodeString& b) {
  FXWString r(a);
  r.append(b);
  return r;
}

FXWString operator+(const icu::UnicodeString& a, const FXWString& b) {
  FXWString r(a);
  r.append(b);
  return r;
}

FXWString operator+(const FXWString& a, const char16_t* b) {
  FXWString r(a);
  // A null right operand adds nothing; otherwise -1 appends up to the terminator.
  if (b != nullptr) r.append(b, -1);
  return r;
}

FXWString operator+(const FXWString& a, char16_t b) {
  FXWString r(a);
  r.append(b);
  return r;
}
