// locale_format.h --- the locale number formats and the OEM/ANSI label converters, set up once per run
#pragma once

#include <string>

#include <unicode/numfmt.h>
#include <unicode/ucnv.h>

// Sets the C library's locale from the environment, makes the number
// formats of ICU's default locale and picks the converter names for the
// system's OEM and ANSI code pages. Runs doneLocaleFormats() first, so it
// may be called again. Answers whether every number format could be made;
// one that could not stays null.
bool initLocaleFormats();

// Releases the formats, closes the converters and clears the names.
void doneLocaleFormats();

// The plain decimal format of the default locale, or null.
const icu::NumberFormat* numberFormat();

// The format with at most `digits` (0 to 3) fraction digits and no trailing
// zeros; null for another digit count or when it could not be made.
const icu::NumberFormat* fractionFormat(int digits);

// Converter names for the system's OEM and ANSI code pages (empty before
// initLocaleFormats()). Prefer these with library/codepage.h, which is
// safe from any thread.
std::string oemConverterName();
std::string ansiConverterName();

// The converters for those names, opened on first use and kept until
// doneLocaleFormats(); null when they cannot be opened. An ICU converter
// keeps state: use it from one thread at a time.
UConverter* oemConverter();
UConverter* ansiConverter();

// The name tables behind the two converters: a code page the table does not
// know answers `fallback` (the catalogue's choice for the language).
std::string oemConverterNameFor(unsigned codePage, const std::string& fallback);
std::string ansiConverterNameFor(unsigned codePage, const std::string& fallback);
