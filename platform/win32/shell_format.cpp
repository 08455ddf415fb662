// shell_format.cpp --- SHFormatDrive as a recorded call
#include "platform/win32/shell_format.h"

#include <cstdint>
#include <string>

#include "platform/win32/restart.h"

// Joins the arguments as decimal text into one recorded line: a null window, drive 1,
// SHFMT_ID_DEFAULT and SHFMT_OPT_FULL give "SHFormatDrive 0 1 65535 1".
DWORD SHFormatDrive(HWND window, UINT drive, UINT formatId, UINT options) {
  win32::RecordCall("SHFormatDrive " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " " +
                    std::to_string(drive) + " " + std::to_string(formatId) + " " + std::to_string(options));
  return SHFMT_ERROR;
}
