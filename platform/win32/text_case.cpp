// text_case.cpp --- case-insensitive name comparison over ICU's case folding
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

}  // namespace win32
