// clipboard.h --- registered clipboard formats of the stand-in
//
// Format names live in one process-wide table, compared without regard to
// case as the system's atoms are; the first name registered gets 0xC000 and
// each new one the next number. The predefined formats (below 0xC000) have no
// name.
#pragma once

#include "platform/win32/types.h"

#define CF_TEXT 1u
#define CF_UNICODETEXT 13u

// The format's number (the same for every spelling of the name), or 0 with
// ERROR_INVALID_PARAMETER for a null or empty name or one longer than 255
// characters.
UINT RegisterClipboardFormatW(LPCWSTR name);
UINT RegisterClipboardFormatA(LPCSTR name);

// The registered name, cut to capacity - 1 characters and terminated; answers
// the characters stored. 0 with ERROR_INVALID_PARAMETER for a format that was
// never registered or a capacity below 1.
int GetClipboardFormatNameW(UINT format, LPWSTR name, int capacity);
int GetClipboardFormatNameA(UINT format, LPSTR name, int capacity);
