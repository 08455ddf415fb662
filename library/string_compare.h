// string_compare.h --- three-way comparison of FXWString values, with and without case
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// All answer -1, 0 or 1. Code units compare as unsigned 16-bit values; a
// prefix orders before the longer text. The no-case forms compare copies
// lower-cased with the default locale's full mapping.
int compare(const FXWString& a, const FXWString& b);
// Only the first n code units of each (fewer when a string is shorter).
int compareN(const FXWString& a, const FXWString& b, int32_t n);
int compareNoCase(const FXWString& a, const FXWString& b);
int compareNoCaseN(const FXWString& a, const FXWString& b, int32_t n);
// Zero-terminated texts; a null pointer counts as the empty text.
int compareNoCaseChars(const char16_t* p, const char16_t* q);
