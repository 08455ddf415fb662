// messages.h --- the system's texts for Win32 error codes (FormatMessage)
#pragma once

#include "platform/win32/types.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x1000u

// FROM_SYSTEM only: the text of error `id` ending with "\r\n", or for an
// unknown code ERROR_MR_MID_NOT_FOUND and 0. With ALLOCATE_BUFFER `buffer` is
// a char** that receives a block to release with LocalFree.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer, DWORD size,
                     void* arguments);
HANDLE LocalFree(HANDLE memory);
// As on Windows, in place: ANSI text to the OEM code page.
BOOL CharToOemA(LPCSTR source, LPSTR target);
