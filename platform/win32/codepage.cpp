// codepage.cpp --- code-page conversions over ICU converters
//
// Notes: converters are opened per call; the calls are rare enough (paths and
// registry texts) that a cache would only add locking.
#include "platform/win32/codepage.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/last_error.h"

namespace {

// Converts text between code pages and UTF-16 through ICU, and upper-cases it in place. The two
// conversion calls resolve the code page, open a converter, convert into a scratch buffer and copy
// to the caller only when the result fits. The ANSI helpers in win32 run them twice, first for the
// length and then for the text. The UTF-8 helpers use ICU's direct routines and need no converter.
// The ANSI and OEM pages are read from the environment at each call.
void CodePages(UINT* ansi, UINT* oem) {
  *ansi = 1252;
  *oem = 437;
  const char* env = std::getenv("STAVEMARK_CODEPAGES");
  if (env == nullptr) return;
  unsigned a = 0, o = 0;
  // Both numbers must be present and non-zero, or both defaults stay: "1250" alone changes
  // nothing.
  if (std::sscanf(env, "%u,%u", &a, &o) == 2 && a != 0 && o != 0) {
    *ansi = a;
    *oem = o;
  }
}

UINT Resolve(UINT codePage) {
  UINT ansi, oem;
  CodePages(&ansi, &oem);
  if (codePage == CP_ACP) return ansi;
  if (codePage == CP_OEMCP) return oem;
  return codePage;
}

// Answers null when ICU has no converter of that name; otherwise the caller must close the
// converter.
UConverter* OpenConverter(UINT codePage) {
  char name[32];
  // CP_ACP and CP_OEMCP are only placeholders, so they become real page numbers before a name is
  // built from them.
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8)
    std::snprintf(name, sizeof name, "UTF-8");
  else if (codePage >= 1250 && codePage <= 1258)
    std::snprintf(name, sizeof name, "windows-%u", codePage);
  else
    std::snprintf(name, sizeof name, "ibm-%u", codePage);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &status);
  if (U_FAILURE(status)) return nullptr;
  status = U_ZERO_ERROR;
  // Replaces the converter's own substitution character; CharUpperBuffA relies on '?' to notice a
  // character the page lacks.
  ucnv_setSubstChars(cnv, "?", 1, &status);
  return cnv;
}

}  // namespace

UINT GetACP() {
  UINT a, o;
  CodePages(&a, &o);
  return a;
}

UINT GetOEMCP() {
  UINT a, o;
  CodePages(&a, &o);
  return o;
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLength, LPWSTR dst,
                        int capacity) {
  if (src == nullptr || capacity < 0) return win32::Fail(ERROR_INVALID_PARAMETER);
  // Counting the terminator as input makes it part of both the output and the length answered.
  if (srcLength < 0) srcLength = static_cast<int>(std::strlen(src)) + 1;
  UConverter* cnv = OpenConverter(codePage);
  if (cnv == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  // Two units for each source byte and two spare: 3 bytes get room for 8 units. The real length is
  // thus known before dst is touched.
  std::vector<UChar> out(static_cast<size_t>(srcLength) * 2 + 2);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), src, srcLength,
                            &status);
  ucnv_close(cnv);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    return win32::Fail(ERROR_INVALID_PARAMETER);
  // Comes before any use of dst, so a call that only asks for the length may pass null.
  if (capacity == 0) return n;
  if (n > capacity) return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dst, out.data(), static_cast<size_t>(n) * sizeof(UChar));
  return n;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLength, LPSTR dst, int capacity,
                        LPCSTR, BOOL* usedDefault) {
  if (src == nullptr || capacity < 0) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (srcLength < 0) srcLength = u_strlen(src) + 1;
  if (usedDefault != nullptr) *usedDefault = FALSE;
  UConverter* cnv = OpenConverter(codePage);
  if (cnv == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  // Four bytes for each UTF-16 unit and four spare, so 3 units get 16 bytes.
  std::vector<char> out(static_cast<size_t>(srcLength) * 4 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), src, srcLength,
                              &status);
  ucnv_close(cnv);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    return win32::Fail(ERROR_INVALID_PARAMETER);
  if (capacity == 0) return n;
  // Nothing is copied when the result is too long; dst keeps its old content.
  if (n > capacity) return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dst, out.data(), static_cast<size_t>(n));
  return n;
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  // Per code unit, as the system does: surrogates stay as they are.
  for (DWORD i = 0; i < length; ++i) text[i] = static_cast<WCHAR>(u_toupper(text[i]));
  return length;
}

DWORD CharUpperBuffA(LPSTR text, DWORD length) {
  for (DWORD i = 0; i < length; ++i) {
    WCHAR w;
    // Each byte is converted alone, and one that does not give exactly one unit stays as it is.
    if (MultiByteToWideChar(CP_ACP, 0, text + i, 1, &w, 1) != 1) continue;
    w = static_cast<WCHAR>(u_toupper(w));
    char back;
    // An upper-case form outside the page comes back as '?', and the old byte is kept. In 1252 the
    // micro sign 0xB5 has the capital U+039C, which the page lacks, so 0xB5 stays.
    if (WideCharToMultiByte(CP_ACP, 0, &w, 1, &back, 1, nullptr, nullptr) == 1 && back != '?')
      text[i] = back;
  }
  return length;
}

namespace win32 {

std::u16string AnsiToWide(const char* text) {
  // The length is passed explicitly so that no terminator enters the string. The text must not be
  // null; empty text or a failed conversion gives an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(std::strlen(text)), nullptr, 0);
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(std::strlen(text)), out.data(), n);
  return out;
}

std::string WideToAnsi(const std::u16string& text) {
  int len = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), len, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), len, out.data(), n, nullptr, nullptr);
  return out;
}

std::string WideToUtf8(const std::u16string& text) {
  // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
  // units; the extra byte is for a terminator.
  std::string out(text.size() * 3 + 1, '\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A lone surrogate becomes U+FFFD instead of failing the whole text.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  // UTF-8 never decodes to more units than it has bytes: four bytes give at most a surrogate pair.
  std::u16string out(text.size() + 1, u'\0');
  int32_t n = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace win32
