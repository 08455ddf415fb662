// codepage.h --- UTF-16 to and from named code pages through a cached ICU converter
#pragma once

#include <cstdint>
#include <string>

#include "library/fxwstring.h"

// The converter name is an ICU converter name ("cp437", "iso-8859-2", ...);
// null means the platform's default code page. One named converter is
// cached process-wide and replaced when another name is asked for; a name
// that ICU cannot open converts nothing (length 0) until another name is
// asked for. Safe to call from several threads.

// Converts `srcLength` code units into at most `capacity` bytes and answers
// the number of bytes written (never more than `capacity`); a terminator
// follows when there is room.
int32_t convertFromWide(char* dest, int32_t capacity, const char16_t* src,
                        int32_t srcLength, const char* converterName);

// Converts `srcLength` bytes into at most `capacity` code units and answers
// the number written (never more than `capacity`); a terminator follows
// when there is room.
int32_t convertToWide(char16_t* dest, int32_t capacity, const char* src,
                      int32_t srcLength, const char* converterName);

// Sets `out` to a new zero-terminated byte buffer (free with delete[])
// holding `text` in the named code page, and answers it; null for a null
// text. The buffer is large enough for the whole text whatever the code
// page's character widths.
char* wideToCodepage(char*& out, const char16_t* text, const char* converterName);

// The same for callers that want a value: the bytes without terminator.
std::string toCodepage(const FXWString& text, const char* converterName);
FXWString fromCodepage(const std::string& bytes, const char* converterName);
