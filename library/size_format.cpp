// size_format.cpp --- unit tables and the size text
#include "library/size_format.h"

#include <algorithm>
#include <cmath>

#include "library/locale_format.h"

namespace {

// Turns byte counts into short texts by picking a unit, dividing by its power of 1024 and adding a
// suffix. The automatic unit is resolved before any table is indexed, because the clamp would
// otherwise turn it into TB.
constexpr int kLastUnit = kSizeTB;

// Units outside the tables answer as the nearest one rather than read
// past them.
int tableIndex(int unit) { return std::clamp(unit, 0, kLastUnit); }

}  // namespace

double sizeUnitFactor(int unit) { return std::ldexp(1.0, 10 * tableIndex(unit)); }

// Moves on to the next unit before a fourth integer digit appears: 1000 bytes exceed 999 and
// become 1000 / 1024 = 0.977 KB.
double sizeUnitLimit(int unit) { return 999.0 * sizeUnitFactor(unit); }

const FXWString& sizeUnitLetter(int unit) {
  static const FXWString letters[] = {u"B", u"K", u"M", u"G", u"T"};
  return letters[tableIndex(unit)];
}

const FXWString& sizeUnitLetterLower(int unit) {
  static const FXWString letters[] = {u"b", u"k", u"m", u"g", u"t"};
  return letters[tableIndex(unit)];
}

const FXWString& sizeUnitSuffix(int unit) {
  static const FXWString suffixes[] = {u" bytes", u" KB", u" MB", u" GB", u" TB"};
  return suffixes[tableIndex(unit)];
}

int chooseSizeUnit(double value, int minimum) {
  int unit = kSizeTB;
  // TB needs no test, being the answer when no smaller limit fits.
  for (int u = kSizeBytes; u < kSizeTB; ++u) {
    if (sizeUnitLimit(u) >= value) {
      unit = u;
      break;
    }
  }
  return std::max(unit, minimum);
}

int sizeDecimals(double value, int unit, int maximum) {
  if (unit == kSizeAuto) unit = chooseSizeUnit(value, kSizeBytes);
  double x = value / sizeUnitFactor(unit);
  int digits = x < 10 ? 3 : x < 100 ? 2 : x < 1000 ? 1 : 0;
  return std::min(digits, maximum);
}

FXWString formatDouble(double value, const icu::NumberFormat* format) {
  FXWString out;
  if (format != nullptr) format->format(value, out);
  return out;
}

FXWString formatSize(double value, int unit, int digits) {
  if (unit == kSizeAuto) unit = chooseSizeUnit(value, kSizeBytes);
  // Clamped here so that factor, digits and suffix agree.
  unit = tableIndex(unit);
  // The choice gives at most 3 digits, so a maximum of 1000 sets no cap.
  if (digits < 0) digits = sizeDecimals(value, unit, 1000);
  return formatDouble(value / sizeUnitFactor(unit), fractionFormat(digits)) + sizeUnitSuffix(unit);
}
