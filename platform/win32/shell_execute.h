// shell_execute.h --- opening a web address with the desktop's handler
//
// Only the verb "open" on an "http://" address does anything: the address is
// handed to `xdg-open` (found on PATH) as its one argument, without a shell,
// so quotes, ";" or "$(...)" in it stay text.
#pragma once

#include "platform/win32/types.h"

#define SW_SHOW 5

typedef void* HINSTANCE;

// Answers a value above 32 when the handler was started, else 2 (the file
// was not found: any other verb or scheme) or 31 (no handler could run).
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
