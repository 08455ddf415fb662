// profile.h --- the Windows version the stand-in answers for (STAVEMARK_WINDOWS)
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace win32 {

// One Windows flavour: its version word, shell version and code pages.
struct Profile {
  const char* name;      // "win95", "win98", "nt4", "w2k", "xp"
  DWORD version;         // GetVersion word; bit 31 set on Windows 9x
  DWORD build;
  DWORD shellMajor;      // 0: the shell reports no version
  DWORD shellMinor;
  bool toolhelp;         // CreateToolhelp32Snapshot and the ANSI ToolHelp calls
  bool toolhelpWide;     // Process32FirstW and friends
  bool psapi;            // PSAPI.DLL
  bool diskFreeEx;       // GetDiskFreeSpaceEx
  bool volumePathName;   // GetVolumePathNameW
  const char* windowsName;  // leaf name of the Windows directory
};

// The profile chosen by STAVEMARK_WINDOWS (win95, win98, nt4, w2k, xp, or the
// short forms "9x" = win98 and "nt" = xp; default xp). Read at every call so a
// test may switch it.
const Profile& CurrentProfile();

bool IsWin9x();

// $STAVEMARK_HOME, default ~/.config/stavemark, created on demand. No final '/'.
std::string HomeFolder();

}  // namespace win32

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

DWORD GetVersion();
BOOL GetVersionExA(OSVERSIONINFOA* info);

// Run-time lookup of optional functions. Known modules: kernel32.dll,
// user32.dll, shell32.dll, advapi32.dll, psapi.dll (NT family), ntdll.dll (NT).
HMODULE LoadLibraryA(LPCSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Shell32's DllGetVersion record.
struct DLLVERSIONINFO {
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};
static_assert(sizeof(DLLVERSIONINFO) == 20);
typedef LONG (*DLLGETVERSIONPROC)(DLLVERSIONINFO*);

namespace win32 {
// Makes `name` of `module` findable by GetProcAddress while `available` (null:
// always) says the profile has it.
bool RegisterExport(const char* module, const char* name, FARPROC address, bool (*available)());
}  // namespace win32
