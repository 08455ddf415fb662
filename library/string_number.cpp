// string_number.cpp --- number/text conversions and the string globals
#include "library/string_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>

#include "library/string_printf.h"

namespace {

// Converts between numbers and text in two ways. The locale-aware functions share one ICU number
// format, made once on first use, and read a number from the start of the text; the strict ones go
// through strtoll and demand that no byte is left over. Integers too large for 32 bits saturate in
// both. Floating-point values are written with the printf patterns kept beside the number format.
struct StringGlobals {
  std::unique_ptr<icu::NumberFormat> numberFormat;
  FXWString floatFormats[3];
};

// Built on the first call, so it is ready whatever the order of static initialisation.
StringGlobals& globals() {
  static StringGlobals g;
  return g;
}

std::once_flag globalsOnce;

template <typename T>
T clampTo(double v) {
  // NaN fails both comparisons below, so it needs its own test.
  if (std::isnan(v)) return 0;
  // The range is tested before the cast, since converting an out-of-range double to an integer is
  // undefined: 3e9 as int32_t gives 2147483647.
  if (v <= static_cast<double>(std::numeric_limits<T>::lowest()))
    return std::numeric_limits<T>::lowest();
  if (v >= static_cast<double>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Parses from the first character; false when nothing was read there.
bool parseLocal(const FXWString& text, icu::Formattable& out) {
  const icu::NumberFormat* nf = stringNumberFormat();
  if (nf == nullptr) return false;
  icu::ParsePosition pos(0);
  nf->parse(text, out, pos);
  // ICU leaves the index at 0 and sets the error index when it cannot parse; "12abc" stops at
  // index 2 and counts as read.
  return pos.getIndex() > 0 && pos.getErrorIndex() < 0;
}

double parsedValue(const icu::Formattable& f) {
  switch (f.getType()) {
    case icu::Formattable::kLong: return f.getLong();
    case icu::Formattable::kInt64: return static_cast<double>(f.getInt64());
    case icu::Formattable::kDouble: return f.getDouble();
    default: return 0;
  }
}

// An int64_t holds every int32_t and uint32_t value, so one routine serves both.
FXWString formatNumber(int64_t value) {
  const icu::NumberFormat* nf = stringNumberFormat();
  FXWString out;
  if (nf != nullptr) nf->format(static_cast<int64_t>(value), out);
  return out;
}

// Copies the text for strtol: white space left out, false when a code unit
// above 255 appears.
bool strictBytes(const FXWString& text, std::string& bytes) {
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    if (c >= 256) return false;
    // White space is dropped inside the text too, so "1 2" becomes "12".
    if (c == u' ' || (c >= u'\t' && c <= u'\r')) continue;
    bytes += static_cast<char>(c);
  }
  return true;
}

// strtoll over the copied bytes; false when a byte was left unread.
bool strictConvert(const FXWString& text, int base, long long& value, bool& overflow) {
  value = 0;
  overflow = false;
  if (text.isEmpty()) return false;
  std::string bytes;
  if (!strictBytes(text, bytes)) return false;
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old value must be cleared first.
  errno = 0;
  value = std::strtoll(bytes.c_str(), &end, base);
  overflow = errno == ERANGE;
  if (errno == EINVAL) return false;
  // A sign without digits leaves end at the start, and an embedded zero stops the conversion
  // early; both fail this test.
  return end == bytes.c_str() + bytes.size();
}

}  // namespace

void initStringGlobals() {
  std::call_once(globalsOnce, [] {
    StringGlobals& g = globals();
    UErrorCode status = U_ZERO_ERROR;
    g.numberFormat.reset(icu::NumberFormat::createInstance(status));
    // A failed creation is not retried: the pointer stays null, and the locale-aware functions
    // give empty text or 0.
    if (U_FAILURE(status)) g.numberFormat.reset();
    g.floatFormats[0] = FXWString(u"%.*f");
    g.floatFormats[1] = FXWString(u"%.*G");
    g.floatFormats[2] = FXWString(u"%.*E");
  });
}

const icu::NumberFormat* stringNumberFormat() {
  initStringGlobals();
  return globals().numberFormat.get();
}

const FXWString& floatFormats(int mode) {
  static const FXWString none;
  initStringGlobals();
  if (mode < 0 || mode > 2) return none;
  return globals().floatFormats[mode];
}

FXWString intToString(int32_t value, int) { return formatNumber(value); }

// Formatted as unsigned: disk sizes of 2^31 and more must not turn negative.
FXWString uintToString(uint32_t value, int) { return formatNumber(value); }

FXWString floatToString(float value, int precision, int mode) {
  return doubleToString(static_cast<double>(value), precision, mode);
}

FXWString doubleToString(double value, int precision, int mode) {
  // A copy: text() terminates in place, and the globals are shared.
  FXWString f = floatFormats(mode);
  if (f.isEmpty()) return FXWString();
  return formatWide(f.text(), precision, value);
}

int32_t parseInteger(const FXWString& text, int) {
  icu::Formattable f;
  if (!parseLocal(text, f)) return 0;
  if (f.getType() == icu::Formattable::kLong) return f.getLong();
  // Fractions are cut toward zero, 2.9 giving 2, and large values saturate.
  return clampTo<int32_t>(parsedValue(f));
}

float parseFloat(const FXWString& text) {
  icu::Formattable f;
  if (!parseLocal(text, f)) return 0;
  double v = parsedValue(f);
  // A finite double beyond the float range, such as 1e39, becomes a signed infinity here, as the
  // plain cast would be undefined.
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
    return v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

double parseDouble(const FXWString& text) {
  icu::Formattable f;
  if (!parseLocal(text, f)) return 0;
  return parsedValue(f);
}

int32_t parseIntStrict(const FXWString& text, int base, bool* valid) {
  long long v = 0;
  bool overflow = false;
  // The overflow flag can be ignored here: strtoll then returns a 64-bit limit, which saturates
  // below.
  bool ok = strictConvert(text, base, v, overflow);
  if (valid) *valid = ok;
  if (!ok) return 0;
  // Saturate as the 32-bit long of the C library does.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t parseUIntStrict(const FXWString& text, int base, bool* valid) {
  long long v = 0;
  bool overflow = false;
  bool ok = strictConvert(text, base, v, overflow);
  if (valid) *valid = ok;
  if (!ok) return 0;
  // A 32-bit unsigned long saturates on overflow and negates a leading
  // minus sign modulo 2^32.
  if (overflow || v > static_cast<long long>(UINT32_MAX) || v < -static_cast<long long>(UINT32_MAX))
    return UINT32_MAX;
  // The cast wraps modulo 2^32: "-1" gives 4294967295.
  return static_cast<uint32_t>(v);
}
