// password_text.h --- the 8-bit form of a password or recorder address, and wiping secret texts
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// The 8-bit form of `text` in the default code page, zero-terminated, into
// `buffer` of `capacity` bytes; its length before the first zero, or -1 when
// it does not fit (the buffer is then wiped).
int32_t codePageBytes(const FXWString& text, char* buffer, int32_t capacity);

// Zeroes the characters `text` holds, then empties it. A copy made earlier
// keeps its own characters: wipe every copy.
void wipeText(FXWString& text);
