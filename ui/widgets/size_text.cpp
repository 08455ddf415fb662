// size_text.cpp --- typed sizes to byte counts
//
// Notes:
// - The unit is taken from the word after the number only. Looking for a
//   unit letter anywhere in the text reads the spinner's own "512 bytes"
//   (which holds a "t") as 512 TB.
#include "ui/widgets/size_text.h"

#include <cmath>
#include <limits>

#include <unicode/fmtable.h>
#include <unicode/parsepos.h>
#include <unicode/uchar.h>

#include "library/size_format.h"

namespace {

// The number at the start of the text (after blanks) and where it ends.
bool readNumber(const FXWString& text, const icu::NumberFormat* format, icu::Formattable& number, int32_t& end) {
  if (format == nullptr) return false;
  int32_t start = 0;
  while (start < text.length() && u_isWhitespace(text.charAt(start))) ++start;
  icu::ParsePosition position(start);
  format->parse(text, number, position);
  if (position.getIndex() == start) return false;
  end = position.getIndex();
  return true;
}

int unitOfWord(const icu::UnicodeString& word) {
  icu::UnicodeString lower(word);
  lower.toLower();
  if (lower == u"byte" || lower == u"bytes") return kSizeBytes;
  if (lower.length() == 0 || lower.length() > 2) return kSizeBytes;
  if (lower.length() == 2 && lower.charAt(1) != u'b') return kSizeBytes;
  switch (lower.charAt(0)) {
    case u't': return kSizeTB;
    case u'g': return kSizeGB;
    case u'm': return kSizeMB;
    case u'k': return kSizeKB;
    default: return kSizeBytes;
  }
}

int64_t saturate(double value) {
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t parseSizeText(const FXWString& text, const icu::NumberFormat* format) {
  icu::Formattable number;
  int32_t end = 0;
  if (!readNumber(text, format, number, end)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const double value = number.getDouble(status);
  if (U_FAILURE(status)) return 0;
  int32_t from = end;
  while (from < text.length() && u_isWhitespace(text.charAt(from))) ++from;
  int32_t to = from;
  while (to < text.length() && u_isalpha(text.charAt(to))) ++to;
  const int unit = unitOfWord(icu::UnicodeString(text, from, to - from));
  return saturate(std::trunc(value * sizeUnitFactor(unit)));
}

int64_t parseWholeNumber(const FXWString& text, const icu::NumberFormat* format) {
  icu::Formattable number;
  int32_t end = 0;
  if (!readNumber(text, format, number, end)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const int64_t whole = number.getInt64(status);
  if (U_SUCCESS(status)) return whole;
  // Out of range: ICU answers the limit with an error.
  status = U_ZERO_ERROR;
  return saturate(number.getDouble(status));
}
