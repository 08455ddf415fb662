// last_error.h --- the thread's last Win32 error and the errno translation
#pragma once

#include "platform/win32/types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace win32 {

// The Win32 error number that stands for a POSIX errno value.
DWORD ErrorFromErrno(int err);

// Sets the last error from errno and answers FALSE, for failing calls.
BOOL FailFromErrno();

// Sets the given last error and answers FALSE.
BOOL Fail(DWORD error);

}  // namespace win32
