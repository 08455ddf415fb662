// driver_removal.cpp --- filter lists, the setup libraries' UninstallDriver, the libraries themselves
#include "builder/uninstall/driver_removal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/uninstall/ansi_text.h"
#include "builder/uninstall/file_operations.h"
#include "builder/uninstall/registry_operations.h"
#include "host/restart.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/find.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/setup_libraries.h"

namespace {

// Takes the two drivers out one after the other, then the setup libraries that did the work. Each
// step runs only when the one before it succeeded, and nothing already done is put back on
// failure. The per-driver functions pass on the first Win32 error, which uninstall_drivers reduces
// to false.
constexpr const char* kVolumeClass = "System\\CurrentControlSet\\Control\\Class\\{71a27cdd-812a-11d0-bec7-08002be2092f}";
constexpr const char* kDiskClass = "System\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}";
constexpr const char* kFilters = "UpperFilters";
constexpr const char* kMountDescription = "Korvane Stavemark Backup Archive Explorer";

// Windows 2000 and XP keep the filter lists the uninstaller edits itself.
bool edits_filter_lists() {
  DWORD version = GetVersion();
  // The high bit marks the 9x family and the low byte is the major version: 5.0 and 5.1 pass, NT 4
  // and 6.0 do not.
  return (version & 0x80000000u) == 0 && (version & 0xFF) == 5;
}

// "<folder>\<name>" when it fits the 260-byte buffer of the Windows calls.
bool join(const char* folder, const char* name, std::string* out) {
  char buffer[kAnsiPath];
  int n = std::snprintf(buffer, sizeof buffer, "%s\\%s", folder, name);
  // snprintf returns the length it needed, so 259 bytes pass and 260 are refused with `out`
  // untouched.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  *out = buffer;
  return true;
}

}  // namespace

DWORD call_uninstall_driver(const char* description, uint16_t flags, const char* inf_path) {
  const bool nine = is_win9x();
  HMODULE library = LoadLibraryA(nine ? "instlib9x.dll" : "instlibnt.dll");
  if (library == nullptr) return GetLastError();
  DWORD result;
  // Declared at function level because `path` may still point into it when the library is called.
  char short_path[kAnsiPath];
  const char* path = inf_path;
  if (nine && inf_path != nullptr) {
    DWORD n = GetShortPathNameA(inf_path, short_path, sizeof short_path);
    // 0 is a failure; a count of the buffer's size or more is the size needed, with no usable path
    // written.
    if (n == 0 || n >= sizeof short_path) {
      // Read before FreeLibrary, which could replace the last error.
      result = n == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
      FreeLibrary(library);
      return result;
    }
    path = short_path;
  }
  auto proc = reinterpret_cast<UNINSTALLDRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(library, "UninstallDriver")));
  result = proc != nullptr ? proc(description, flags, path) : GetLastError();
  FreeLibrary(library);
  return result;
}

DWORD uninstall_snapshot_driver(const char* inf_path) {
  if (edits_filter_lists()) {
    LONG result = remove_multi_sz_entry(HKEY_LOCAL_MACHINE, kVolumeClass, kFilters, "fryzomgr");
    // The disk classes' list is touched only once the volume list is done; an error in either
    // keeps UninstallDriver from being called.
    if (result == ERROR_SUCCESS) result = remove_multi_sz_entry(HKEY_LOCAL_MACHINE, kDiskClass, kFilters, "fryzomgr");
    if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  }
  return call_uninstall_driver(nullptr, 0, inf_path);
}

DWORD uninstall_mount_driver(const char* inf_path) {
  if (edits_filter_lists()) {
    // Unlike the snapshot driver, this one is taken from the volume list alone.
    LONG result = remove_multi_sz_entry(HKEY_LOCAL_MACHINE, kVolumeClass, kFilters, "stvattach");
    if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  }
  return call_uninstall_driver(kMountDescription, 0, inf_path);
}

bool uninstall_drivers(const char* working_folder) {
  // No folder's name holds a character 1 to 31; such a text would only
  // carry lines of its own into what the setup libraries write.
  if (win32::HoldsControlCharacter(wide(from_ansi(working_folder)))) return false;
  const bool nine = is_win9x();
  std::string snapshot_inf, mount_inf;
  // Both paths are built before any driver is touched, so a folder too long for either changes
  // nothing. On NT the longer name takes 22 bytes with its separator, leaving 237 for the folder.
  if (!join(working_folder, nine ? "fryzomgr_9xdel.inf" : "fryzomgr_nt2kdel.inf", &snapshot_inf) ||
      !join(working_folder, nine ? "stvattach_9xdel.inf" : "stvattach_nt2kdel.inf", &mount_inf))
    return false;
  DWORD result = uninstall_snapshot_driver(snapshot_inf.c_str());
  if (result == 0) result = uninstall_mount_driver(mount_inf.c_str());
  // The libraries stay after a failure, so another attempt can still load them.
  if (result != 0) return false;

  char system[kAnsiPath];
  UINT n = GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return false;
  std::string library;
  bool removed;
  if (nine) {
    removed = join(system, "instlib9x.dll", &library) && delete_file_or_schedule(from_ansi(library));
    if (removed) removed = join(system, "instlib16.dll", &library) && delete_file_or_schedule(from_ansi(library));
  } else {
    removed = join(system, "instlibnt.dll", &library) && delete_file_or_schedule(from_ansi(library));
  }
  // Set even when the files went at once or were already missing, since both count as removed.
  if (removed) restart_needed = true;
  return removed;
}
