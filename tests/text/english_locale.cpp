// english_locale.cpp --- runs the text tests in an English default locale
#include <unicode/locid.h>

namespace {

// The string globals are made on first use, so setting the default locale
// during static initialisation comes before any of them.
const bool englishDefault = [] {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale::getUS(), status);
  return U_SUCCESS(status);
}();

}  // namespace
