// size_text.h --- reading a typed size: a number in the locale's format and the unit word after it
#pragma once

#include <cstdint>

#include <unicode/numfmt.h>

#include "library/fxwstring.h"

// The byte count of a typed size such as "1.5 GB", "2T" or "512 bytes".
// The unit is the word right after the number: T, G, M, K or B, alone or
// followed by "B", or "byte"/"bytes", in any case; without a word, or with
// another one, the number is bytes. The number is read with `format` (the
// locale's digits, grouping and decimal separator); text it cannot read
// gives 0. The product is truncated toward zero and saturates at the
// 64-bit limits.
int64_t parseSizeText(const FXWString& text, const icu::NumberFormat* format);

// A whole number read with `format`, sign included; 0 when none is read,
// saturated at the 64-bit limits.
int64_t parseWholeNumber(const FXWString& text, const icu::NumberFormat* format);
