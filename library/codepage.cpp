// codepage.cpp --- converter cache and code-page conversions
//
// Notes:
// - The cache holds one named converter plus ICU's default converter. A
//   mutex guards both: ICU converters keep state and may not be shared by
//   threads, and the GUI and worker threads both convert text.
// - Every conversion starts with a cleared ICU status, so a failure never
//   carries over into a later call.
#include "library/codepage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <unicode/ucnv.h>

namespace {

constexpr size_t kNameBytes = 256;

struct ConverterCache {
  std::mutex lock;
  char name[kNameBytes] = "dummy";
  UConverter* named = nullptr;
  UConverter* fallback = nullptr;  // the default converter, kept until exit

  ~ConverterCache() {
    if (named) ucnv_close(named);
    if (fallback) ucnv_close(fallback);
  }

  // Answers the converter for `converterName` (null: the default one); null
  // when it cannot be opened. Called with `lock` held.
  UConverter* get(const char* converterName) {
    if (converterName == nullptr) {
      if (fallback == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        fallback = ucnv_open(nullptr, &status);
        if (U_FAILURE(status)) fallback = nullptr;
      }
      return fallback;
    }
    if (std::strncmp(name, converterName, kNameBytes) != 0) {
      if (named) ucnv_close(named);
      UErrorCode status = U_ZERO_ERROR;
      named = ucnv_open(converterName, &status);
      if (U_FAILURE(status)) named = nullptr;
      std::strncpy(name, converterName, kNameBytes - 1);
      name[kNameBytes - 1] = '\0';
    }
    return named;
  }
};

ConverterCache& cache() {
  static ConverterCache instance;
  return instance;
}

// Converts with ICU and answers the length ICU reports (the full length
// even when it did not fit), or -1 when the converter cannot be opened.
int32_t fromWideReported(char* dest, int32_t capacity, const char16_t* src,
                         int32_t srcLength, const char* converterName) {
  ConverterCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  UConverter* conv = c.get(converterName);
  if (conv == nullptr) return -1;
  ucnv_resetFromUnicode(conv);
  UErrorCode status = U_ZERO_ERROR;
  return ucnv_fromUChars(conv, dest, capacity, src, srcLength, &status);
}

}  // namespace

int32_t convertFromWide(char* dest, int32_t capacity, const char16_t* src,
                        int32_t srcLength, const char* converterName) {
  if (dest == nullptr || capacity < 0) return 0;
  if (src == nullptr) srcLength = 0;
  int32_t n = fromWideReported(dest, capacity, src, srcLength, converterName);
  // Only what was written counts here.
  n = std::clamp(n, 0, capacity);
  if (n < capacity) dest[n] = '\0';
  return n;
}

int32_t convertToWide(char16_t* dest, int32_t capacity, const char* src,
                      int32_t srcLength, const char* converterName) {
  if (dest == nullptr || capacity < 0) return 0;
  if (src == nullptr) srcLength = 0;
  ConverterCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  UConverter* conv = c.get(converterName);
  if (conv == nullptr) {
    if (capacity > 0) dest[0] = 0;
    return 0;
  }
  ucnv_resetToUnicode(conv);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, dest, capacity, src, srcLength, &status);
  n = std::clamp(n, 0, capacity);
  if (n < capacity) dest[n] = 0;
  return n;
}

char* wideToCodepage(char*& out, const char16_t* text, const char* converterName) {
  out = nullptr;
  if (text == nullptr) return out;
  FXWString s(text);
  std::string bytes = toCodepage(s, converterName);
  // At least 3 n + 1 bytes, as callers have always been given.
  size_t size = std::max<size_t>(3 * static_cast<size_t>(s.length()) + 1, bytes.size() + 1);
  out = new char[size];
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

std::string toCodepage(const FXWString& text, const char* converterName) {
  const char16_t* src = text.getBuffer();
  int32_t needed = fromWideReported(nullptr, 0, src, text.length(), converterName);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  int32_t n = convertFromWide(out.data(), needed, src, text.length(), converterName);
  out.resize(static_cast<size_t>(n));
  return out;
}

FXWString fromCodepage(const std::string& bytes, const char* converterName) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX / 2)) return FXWString();
  // A byte never gives more than two code units.
  int32_t capacity = 2 * static_cast<int32_t>(bytes.size()) + 1;
  std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(capacity)]);
  int32_t n = convertToWide(buffer.get(), capacity, bytes.data(),
                            static_cast<int32_t>(bytes.size()), converterName);
  return FXWString(buffer.get(), n);
}
