// setup_libraries.h --- the product's setup libraries as the stand-in gives them
//
// "instlib9x.dll" (Windows 9x, with its 16-bit companion "instlib16.dll", which
// exports nothing) and "instlibnt.dll" (NT family) are not Windows' own: like
// any foreign module they load only while their file lies in the system
// folder (exports.cpp). Their export "UninstallDriver" removes nothing: it
// records "UninstallDriver <module>|<description>|<flags>|<inf path>" beside
// the recorded restarts (restart.h; a null description is written "(none)")
// and answers what the setting STAVEMARK_UNINSTALL_DRIVER scripts: a
// comma-separated list of Win32 error codes for this process's calls in
// order, the last one repeating (default 0, success). An inf path holding
// a character 1 to 31 names no file: ERROR_INVALID_NAME, nothing recorded.
#pragma once

#include "platform/win32/types.h"

// UninstallDriver(description or null, flags (low 16 bits count), inf path).
// Windows calls it with the standard calling convention; this build has one.
typedef DWORD (*UNINSTALLDRIVERPROC)(LPCSTR description, DWORD flags, LPCSTR infPath);

namespace win32 {
// Registers the libraries' exports (RegisterExport); the module lookup calls it once.
void RegisterSetupLibraries();
}  // namespace win32
