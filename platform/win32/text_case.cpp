// text_case.cpp --- case-insensitive name comparison over ICU's case folding and upper case
#include "platform/win32/text_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace win32 {

bool SameTextNoCase(const std::u16string& a, const std::u16string& b) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t order = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) && order == 0;
}

char16_t NameUpper(char16_t c) { return static_cast<char16_t>(u_toupper(c)); }

bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (NameUpper(a[i]) != NameUpper(b[i])) return false;
  return true;
}

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  // Greedy with one point to go back to: the last "*" seen and where in the
  // name its run ended.
  size_t p = 0, n = 0, star = std::u16string_view::npos, after = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      after = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || NameUpper(pattern[p]) == NameUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++after;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace win32
