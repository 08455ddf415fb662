// codepage.h --- ANSI/OEM code pages and text conversion of the Windows stand-in
#pragma once

#include <string>

#include "platform/win32/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x1

// The system code pages: 1252 and 437 unless STAVEMARK_CODEPAGES="ansi,oem"
// (for example "1250,852") says otherwise.
UINT GetACP();
UINT GetOEMCP();

// As on Windows: a source length of -1 includes the terminator; a capacity of
// 0 asks for the length needed; a buffer too small fails with
// ERROR_INSUFFICIENT_BUFFER. Characters the code page lacks become '?'.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst,
                        int capacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst,
                        int capacity, LPCSTR defaultChar, BOOL* usedDefault);

// Upper-case in place; answer the number of characters processed.
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharUpperBuffA(LPSTR text, DWORD length);

namespace win32 {

// Whole-string conversions used inside the stand-in.
std::u16string AnsiToWide(const char* text);
std::string WideToAnsi(const std::u16string& text);
std::string WideToUtf8(const std::u16string& text);
std::u16string Utf8ToWide(const std::string& text);

}  // namespace win32
