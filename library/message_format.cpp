// message_format.cpp --- formatMessage2 and formatMessage3 over ICU's MessageFormat
#include "library/message_format.h"

#include <unicode/fieldpos.h>
#include <unicode/msgfmt.h>

namespace {

// Formats a pattern with two or three arguments through one shared helper. The helper empties the
// result before it reads the pattern, so `pattern` must not be the same object as `result`.
FXWString& formatWith(FXWString& result, const FXWString& pattern,
                      const icu::Formattable* args, int32_t count) {
  result.remove();
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat formatter(pattern, status);
  // A pattern that fails to parse leaves `result` empty; the status is local, so the caller gets
  // no error code.
  if (U_FAILURE(status)) return result;
  icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
  formatter.format(args, count, result, ignore, status);
  return result;
}

}  // namespace

FXWString& formatMessage2(FXWString& result, const FXWString& pattern,
                          const FXFormattable& a, const FXFormattable& b) {
  const icu::Formattable args[] = {a, b};
  return formatWith(result, pattern, args, 2);
}

FXWString& formatMessage3(FXWString& result, const FXWString& pattern,
                          const FXFormattable& a, const FXFormattable& b,
                          const FXFormattable& c) {
  const icu::Formattable args[] = {a, b, c};
  return formatWith(result, pattern, args, 3);
}
