// string_number.h --- numbers to text and back through the program-wide number format
#pragma once

#include <cstdint>

#include <unicode/numfmt.h>

#include "library/fxwstring.h"

// Makes the string globals (the number format of the default locale and
// the three float formats). Idempotent and thread-safe; the functions below
// call it on first use, so it runs after whatever sets the default locale.
void initStringGlobals();

// The default locale's plain decimal format used by the functions below;
// null when ICU could not make it. Independent of the locale formats.
const icu::NumberFormat* stringNumberFormat();

// "%.*f", "%.*G", "%.*E" for float mode 0, 1, 2; the empty text otherwise.
const FXWString& floatFormats(int mode);

// The value in the default locale's digits and grouping; the base is
// accepted and ignored.
FXWString intToString(int32_t value, int base = 10);
FXWString uintToString(uint32_t value, int base = 10);
// printf's fixed (mode 0), general (1) or exponent (2) style with the given
// precision; the empty text for another mode.
FXWString floatToString(float value, int precision = 6, int mode = 0);
FXWString doubleToString(double value, int precision = 6, int mode = 0);

// The number the default locale's format reads from the start of the text;
// 0 when it reads none. Out-of-range values are clamped. The base is ignored.
int32_t parseInteger(const FXWString& text, int base = 10);
float parseFloat(const FXWString& text);
double parseDouble(const FXWString& text);

// C-library long conversion of the text in `base` with white space left
// out, as the settings reader wants it: *valid (when given) tells whether
// the whole text was a number. Empty text or a character above 255 is
// invalid with value 0. Out-of-range values saturate as a 32-bit long does.
int32_t parseIntStrict(const FXWString& text, int base, bool* valid);
uint32_t parseUIntStrict(const FXWString& text, int base, bool* valid);
