// string_compare.cpp --- code-unit order comparisons over FXWString
#include "library/string_compare.h"

#include <algorithm>

namespace {

// Puts all comparisons through one routine that orders at most n code units of each string and
// returns just the sign. The no-case variants pass it lower-cased copies, leaving their arguments
// unchanged.
int codeUnitOrder(const FXWString& a, const FXWString& b, int32_t n) {
  int32_t la = std::min(a.length(), n);
  int32_t lb = std::min(b.length(), n);
  // UnicodeString::compare orders by code unit; normalise its sign.
  int8_t r = a.compare(0, la, b, 0, lb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

FXWString lowered(const FXWString& s) {
  FXWString copy(s);
  copy.toLower();
  return copy;
}

}  // namespace

int compare(const FXWString& a, const FXWString& b) {
  return codeUnitOrder(a, b, INT32_MAX);
}

// A negative n counts as 0, which makes any two strings equal.
int compareN(const FXWString& a, const FXWString& b, int32_t n) {
  return codeUnitOrder(a, b, std::max(n, 0));
}

int compareNoCase(const FXWString& a, const FXWString& b) {
  return codeUnitOrder(lowered(a), lowered(b), INT32_MAX);
}

// Lower-casing can change the length, so n counts units of the converted copies.
int compareNoCaseN(const FXWString& a, const FXWString& b, int32_t n) {
  return codeUnitOrder(lowered(a), lowered(b), std::max(n, 0));
}

int compareNoCaseChars(const char16_t* p, const char16_t* q) {
  return compareNoCase(FXWString(p), FXWString(q));
}
