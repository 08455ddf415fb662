// size_format.h --- size units (bytes to TB, factor 1024) and size texts
#pragma once

#include <cstdint>

#include <unicode/numfmt.h>

#include "library/fxwstring.h"

// A size unit: 0 bytes, 1 KB, 2 MB, 3 GB, 4 TB; 5 chooses from the value.
enum SizeUnit : int8_t {
  kSizeBytes = 0,
  kSizeKB = 1,
  kSizeMB = 2,
  kSizeGB = 3,
  kSizeTB = 4,
  kSizeAuto = 5,
};

// For units 0 to 4 (another unit answers as TB, the last one): 1024^unit,
// 999 x 1024^unit, "B".."T", "b".."t", and " bytes", " KB", " MB", " GB",
// " TB". The letters are what the size-text parser recognises.
double sizeUnitFactor(int unit);
double sizeUnitLimit(int unit);
const FXWString& sizeUnitLetter(int unit);
const FXWString& sizeUnitLetterLower(int unit);
const FXWString& sizeUnitSuffix(int unit);

// The smallest unit up to GB whose limit holds the value (TB when none
// does), but at least `minimum`.
int chooseSizeUnit(double value, int minimum);

// Fraction digits for the value in the unit (automatic resolved first): 3
// below 10, 2 below 100, 1 below 1000, else 0; at most `maximum`.
int sizeDecimals(double value, int unit, int maximum);

// The value in the given number format; the empty text for a null format.
FXWString formatDouble(double value, const icu::NumberFormat* format);

// "0.977 KB", "999 bytes", "1.5 GB": the value in the unit with the locale's
// fraction format of `digits` (0 to 3; -1 chooses by magnitude) and the
// unit's suffix. The automatic unit is resolved from the value.
FXWString formatSize(double value, int unit, int digits);
