// shell_format.h --- the shell's format dialog, recorded instead of shown
#pragma once

#include "platform/win32/types.h"

#define SHFMT_ID_DEFAULT 0xFFFFu
#define SHFMT_OPT_FULL 0x0001u
#define SHFMT_ERROR 0xFFFFFFFFu

// Records "SHFormatDrive <window> <drive> <format id> <options>" (the window
// as a decimal number, the drive 0 for A:) beside the recorded restarts, and
// answers SHFMT_ERROR, which callers read as "not formatted": nothing is
// formatted here. A test that acts as the user formats the drive itself.
DWORD SHFormatDrive(HWND window, UINT drive, UINT formatId, UINT options);
