// process_dirs.h --- current, Windows and module paths; time zone; full path names
#pragma once

#include "platform/win32/types.h"

// The current directory lives in Windows form inside the process; it starts as
// the host's working directory seen through the drive map.
DWORD GetCurrentDirectoryW(DWORD capacity, LPWSTR buffer);
DWORD GetCurrentDirectoryA(DWORD capacity, LPSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
BOOL SetCurrentDirectoryA(LPCSTR path);

// $STAVEMARK_HOME/<WINDOWS or WINNT> (made on demand), in Windows form.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT capacity);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT capacity);
// The Windows directory's SYSTEM (Windows 9x) or SYSTEM32 (NT family) folder,
// made on demand. Answers as GetWindowsDirectory does.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT capacity);
UINT GetSystemDirectoryA(LPSTR buffer, UINT capacity);

// The program file (module null) in Windows form. A result that does not fit is
// cut to capacity - 1 characters and terminated, as the system does.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);

DWORD GetFullPathNameW(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* filePart);
DWORD GetFullPathNameA(LPCSTR name, DWORD capacity, LPSTR buffer, LPSTR* filePart);

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
struct TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes: UTC = local time + Bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);
#define TIME_ZONE_ID_UNKNOWN 0u

// The host's current offset from UTC (TZ honoured) as the bias.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// %NAME% replaced by the environment variable NAME (left as it is when unset).
// Answers the length needed including the terminator, as on Windows.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD capacity);
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD capacity);

// Debug output goes to standard error when STAVEMARK_DEBUG_OUTPUT is set.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
