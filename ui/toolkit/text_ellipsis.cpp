// text_ellipsis.cpp --- fitTextWithEllipsis by bisection over the prefix length
//
// Notes: the search keeps lo as a length known to fit and hi as one known not
// to, so it ends on the longest fitting prefix; a prefix of 0 is possible
// (the result is then "..." alone, or empty without dots).
#include "ui/toolkit/text_ellipsis.h"

#include <unicode/utf16.h>

#include "library/fxwstring_fox.h"

FXWString fitTextWithEllipsis(const FXWString& text, const TextWidth& width, int32_t maxWidth, bool withEllipsis) {
  const FXWString dots(u"...");
  if (width(text) <= maxWidth) return text;
  const int32_t limit = withEllipsis ? maxWidth - width(dots) : maxWidth;
  int32_t lo = 0;                // fits
  int32_t hi = text.length();    // does not fit
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (width(text.substring(0, mid)) <= limit) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Never keep half of a surrogate pair.
  if (lo > 0 && U16_IS_LEAD(text.charAt(lo - 1))) --lo;
  FXWString result = text.substring(0, lo);
  if (withEllipsis) result.append(dots);
  return result;
}

FXWString fitTextWithEllipsis(const FXWString& text, FX::FXFont* font, int32_t maxWidth, bool withEllipsis) {
  return fitTextWithEllipsis(
      text, [font](const FXWString& s) { return static_cast<int32_t>(font->getTextWidth(toFXString(s))); },
      maxWidth, withEllipsis);
}
