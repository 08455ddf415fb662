// exports.cpp --- modules and run-time function lookup, per Windows profile
//
// Notes: a function the chosen profile lacks is not found, so code that looks
// functions up at run time takes the same path it would on that system.
// Modules that are not Windows' own (a product's setup libraries) are named
// by RegisterExport and load only while a file of that name lies in the
// system folder, where Windows' library search finds them.
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/nt_file_control.h"
#include "platform/win32/setup_libraries.h"
#include "platform/win32/win32.h"

namespace {

enum Module { kKernel32 = 1, kUser32, kShell32, kAdvapi32, kPsapi, kNtdll };

struct ModuleName {
  const char* name;
  Module module;
};
const ModuleName modules[] = {{"kernel32.dll", kKernel32}, {"kernel32", kKernel32},
                              {"user32.dll", kUser32},     {"user32", kUser32},
                              {"shell32.dll", kShell32},   {"shell32", kShell32},
                              {"advapi32.dll", kAdvapi32}, {"advapi32", kAdvapi32},
                              {"psapi.dll", kPsapi},       {"psapi", kPsapi},
                              {"ntdll.dll", kNtdll},       {"ntdll", kNtdll}};

bool Present(Module m) {
  const win32::Profile& p = win32::CurrentProfile();
  if (m == kPsapi) return p.psapi;
  if (m == kNtdll) return !win32::IsWin9x();
  return true;
}

// Shell32's DllGetVersion, as the profile's shell answers it.
LONG ShellDllGetVersion(DLLVERSIONINFO* info) {
  const win32::Profile& p = win32::CurrentProfile();
  if (info == nullptr || info->cbSize < sizeof(DLLVERSIONINFO)) return static_cast<LONG>(0x80070057);
  info->dwMajorVersion = p.shellMajor;
  info->dwMinorVersion = p.shellMinor;
  info->dwBuildNumber = p.build;
  info->dwPlatformID = win32::IsWin9x() ? 1 : 2;
  return 0;
}

struct Export {
  int module;  // a Module, or a foreign module's number
  const char* name;
  FARPROC address;
  bool (*available)();
};

template <class F>
FARPROC Proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

bool Always() { return true; }
bool HasDiskFreeEx() { return win32::CurrentProfile().diskFreeEx; }
bool HasDiskFreeExW() { return win32::CurrentProfile().diskFreeEx && !win32::IsWin9x(); }
bool HasVolumePathName() { return win32::CurrentProfile().volumePathName; }
bool HasShellVersion() { return win32::CurrentProfile().shellMajor != 0; }
bool HasToolhelp() { return win32::CurrentProfile().toolhelp; }
bool HasToolhelpWide() { return win32::CurrentProfile().toolhelpWide; }
bool IsNt() { return !win32::IsWin9x(); }

// Made on first use: the address casts are not constant expressions, and a
// static initialiser elsewhere (the Win32 facade) may look functions up first.
const std::vector<Export>& Exports() {
  static const std::vector<Export>* table = new std::vector<Export>{
    {kKernel32, "GetDiskFreeSpaceExA", Proc(&GetDiskFreeSpaceExA), HasDiskFreeEx},
    {kKernel32, "GetDiskFreeSpaceExW", Proc(&GetDiskFreeSpaceExW), HasDiskFreeExW},
    {kKernel32, "GetVolumePathNameW", Proc(&GetVolumePathNameW), HasVolumePathName},
    {kShell32, "DllGetVersion", Proc(&ShellDllGetVersion), HasShellVersion},
    {kKernel32, "CreateToolhelp32Snapshot", Proc(&CreateToolhelp32Snapshot), HasToolhelp},
    {kKernel32, "Process32First", Proc(&Process32First), HasToolhelp},
    {kKernel32, "Process32Next", Proc(&Process32Next), HasToolhelp},
    {kKernel32, "Module32First", Proc(&Module32First), HasToolhelp},
    {kKernel32, "Process32FirstW", Proc(&Process32FirstW), HasToolhelpWide},
    {kKernel32, "Process32NextW", Proc(&Process32NextW), HasToolhelpWide},
    {kKernel32, "Module32FirstW", Proc(&Module32FirstW), HasToolhelpWide},
    {kPsapi, "EnumProcessModules", Proc(&EnumProcessModules), Always},
    {kPsapi, "GetModuleBaseNameW", Proc(&GetModuleBaseNameW), Always},
    {kPsapi, "GetModuleFileNameExW", Proc(&GetModuleFileNameExW), Always},
    {kShell32, "SHGetFileInfoW", Proc(&SHGetFileInfoW), IsNt},
    {kShell32, "SHGetFileInfoA", Proc(&SHGetFileInfoA), Always},
    {kShell32, "SHGetPathFromIDListW", Proc(&SHGetPathFromIDListW), IsNt},
    {kShell32, "SHGetPathFromIDListA", Proc(&SHGetPathFromIDListA), Always},
    {kUser32, "ToUnicodeEx", Proc(&ToUnicodeEx), IsNt},
    {kNtdll, "NtFsControlFile", Proc(&NtFsControlFile), IsNt},
    {kNtdll, "NtOpenSymbolicLinkObject", Proc(&NtOpenSymbolicLinkObject), IsNt},
    {kNtdll, "NtQuerySymbolicLinkObject", Proc(&NtQuerySymbolicLinkObject), IsNt},
  };
  return *table;
}

// Exports defined by other parts of the stand-in register here.
constexpr size_t kMaxExtra = 64;
Export extra[kMaxExtra];
size_t extraCount = 0;

// Modules named only by RegisterExport, numbered after kNtdll.
constexpr int kMaxForeign = 8;
char foreignNames[kMaxForeign][64];
int foreignCount = 0;

int moduleTags[kNtdll + 1 + kMaxForeign];  // addresses serve as module handles

int ForeignModule(const char* name) {
  for (int i = 0; i < foreignCount; ++i)
    if (strcasecmp(foreignNames[i], name) == 0) return kNtdll + 1 + i;
  return 0;
}

// A foreign module loads while its file is in the system folder.
bool ForeignPresent(int module) {
  WCHAR system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::u16string path = std::u16string(system, n) + u"\\" +
                        win32::AnsiToWide(foreignNames[module - kNtdll - 1]);
  win32::MappedPath m;
  struct stat st;
  return win32::MapPath(path, &m) && stat(m.host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RegisterOnce() {
  static const bool done = (win32::RegisterSetupLibraries(), true);
  (void)done;
}

}  // namespace

namespace win32 {

// Adds an export to the lookup table (called from static initialisers).
bool RegisterExport(const char* module, const char* name, FARPROC address, bool (*available)()) {
  int m = 0;
  for (const ModuleName& n : modules)
    if (strcasecmp(n.name, module) == 0) m = n.module;
  if (m == 0) m = ForeignModule(module);
  if (m == 0) {
    if (foreignCount == kMaxForeign || std::strlen(module) >= sizeof foreignNames[0]) return false;
    std::strcpy(foreignNames[foreignCount], module);
    m = kNtdll + 1 + foreignCount++;
  }
  if (extraCount == kMaxExtra) return false;
  extra[extraCount++] = {m, name, address, available ? available : Always};
  return true;
}

}  // namespace win32

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return &moduleTags[0];
  for (const ModuleName& n : modules)
    if (strcasecmp(n.name, name) == 0 && Present(n.module)) return &moduleTags[n.module];
  RegisterOnce();
  int foreign = ForeignModule(name);
  if (foreign != 0 && ForeignPresent(foreign)) return &moduleTags[foreign];
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryA(LPCSTR name) { return GetModuleHandleA(name); }

BOOL FreeLibrary(HMODULE module) { return module != nullptr ? TRUE : win32::Fail(ERROR_INVALID_HANDLE); }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto m = static_cast<int>(static_cast<int*>(module) - moduleTags);
  for (const Export& e : Exports())
    if (e.module == m && std::strcmp(e.name, name) == 0 && e.available()) return e.address;
  for (size_t i = 0; i < extraCount; ++i)
    if (extra[i].module == m && std::strcmp(extra[i].name, name) == 0 && extra[i].available())
      return extra[i].address;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}
