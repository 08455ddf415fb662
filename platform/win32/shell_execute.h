// shell_execute.h --- opening a web address or a drive's folder with the desktop's handler
//
// Only the verb "open" does anything, on an "http://" address or on the root
// of a lettered drive ("E:\"): the address, or the host folder the drive
// stands on, is handed to `xdg-open` (found on PATH) as its one argument,
// without a shell, so quotes, ";" or "$(...)" in it stay text. The handler
// gets this process's standard streams and no other descriptor. Nothing on a
// drive is ever started: Windows would run a medium's autorun from its root,
// here only the folder is shown.
#pragma once

#include "platform/win32/types.h"

#define SW_SHOW 5
#define SW_SHOWNA 8

typedef void* HINSTANCE;

// Answers a value above 32 when the handler was started, else 2 (the file
// was not found: any other verb or scheme) or 31 (no handler could run).
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
