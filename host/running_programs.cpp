// running_programs.cpp --- describing processes by their windows or program files
#include "host/running_programs.h"

#include <map>
#include <set>

#include "host/system_icon.h"
#include "host/win32_facade.h"
#include "library/message_catalog.h"
#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/processes.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"

namespace {

// Finds a name and small icon for each process id in passes of falling quality. describe_processes
// seeds a shared work record with the decimal ids, lets the window enumeration fill in what it
// can, and passes the ids still open to one module-list pass, chosen by system version. Results
// gather in a map keyed by id and are copied back to the caller's array at the end, where a
// missing icon is replaced by the default one. The privilege flags and the default icon last for
// the whole process.
constexpr uint32_t kSystemMessage = 1284;  // "System"

// Once the debug privilege is granted it stays enabled in the process token, so a true flag spares
// asking again; after a refusal the next call tries anew.
bool psapi_privilege = false;
bool toolhelp_privilege = false;
bool default_icon_loaded = false;
HICON default_icon = nullptr;

// State shared by the passes of one describe_processes call. An id leaves `open` when a window or
// the ToolHelp pass has dealt with it; its entry in `results` exists from the start.
struct work {
  FX::FXApp* app;
  std::map<uint32_t, FXKProcessInfo> results;
  std::set<uint32_t> open;  // ids not yet described
};

FXWString system_text() { return FXWString(messageText(kSystemMessage)); }

// EnumWindows callback; `parameter` is the work record. Only visible windows that are neither
// child nor popup and have no parent or owner count as main windows. The first one found for a
// process wins, because its id is then removed from `open`.
BOOL enum_process_window(HWND window, LPARAM parameter) {
  auto* w = reinterpret_cast<work*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if ((static_cast<uint32_t>(style) & (WS_CHILD | WS_POPUP)) != 0 || GetParent(window) != nullptr) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (w->open.count(pid) == 0) return TRUE;
  FXKProcessInfo& r = w->results[pid];
  if (win32::IsWin9x()) {
    char title[260] = {0};
    GetWindowTextA(window, title, sizeof title);
    r.name = FXWString(win32::AnsiToWide(title).c_str());
  } else {
    char16_t title[260] = {0};
    GetWindowTextW(window, title, 260);
    r.name = FXWString(title);
  }
  // The window's own small icon comes first, then the one of its window class. Both handles belong
  // to the other program, so they are copied and not destroyed.
  auto handle = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
  if (handle == nullptr) handle = reinterpret_cast<HICON>(GetClassLongA(window, GCL_HICONSM));
  r.icon = nullptr;
  if (w->app != nullptr && handle != nullptr) r.icon = make_icon(w->app, handle);
  w->open.erase(pid);
  // FALSE ends the enumeration early once no process is left to describe.
  return w->open.empty() ? FALSE : TRUE;
}

// Answers null both for a module that did not load and for a missing export, so callers need to
// test only the function pointer.
template <class F>
F lookup(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// An icon and display name from the shell for a program file; false when the
// shell has none.
bool shell_icon(work* w, const char16_t* path, UINT flags, FXKProcessInfo* r) {
  // The record is written only after the shell has answered, so on false it keeps its earlier name
  // and icon. The name changes only when `flags` asks for the display name.
  SHFILEINFOW info{};
  if (!theWin32Facade()->SHGetFileInfo(path, 0, &info, sizeof info, flags)) return false;
  if (flags & SHGFI_DISPLAYNAME) r->name = FXWString(info.szDisplayName);
  r->icon = make_icon(w->app, info.hIcon);
  if (info.hIcon != nullptr) DestroyIcon(info.hIcon);  // the toolkit icon has its own copy
  return true;
}

// PSAPI pass. The functions are looked up at run time, since the DLL may be absent; without all
// three, or without the privilege, the records keep their decimal ids.
void list_processes_nt(work* w) {
  typedef BOOL (*enum_modules)(HANDLE, HMODULE*, DWORD, LPDWORD);
  typedef DWORD (*module_text)(HANDLE, HMODULE, LPWSTR, DWORD);
  HMODULE psapi = LoadLibraryA("PSAPI.DLL");
  auto enum_process_modules = lookup<enum_modules>(psapi, "EnumProcessModules");
  auto base_name = lookup<module_text>(psapi, "GetModuleBaseNameW");
  auto file_name = lookup<module_text>(psapi, "GetModuleFileNameExW");
  if (enum_process_modules == nullptr || base_name == nullptr || file_name == nullptr) {
    if (psapi != nullptr) FreeLibrary(psapi);
    return;
  }
  if (!psapi_privilege) psapi_privilege = enable_debug_privilege();
  if (psapi_privilege) {
    // Ids are not erased from `open` here: that would invalidate the loop's iterator, and no later
    // pass reads the set.
    for (uint32_t pid : w->open) {
      FXKProcessInfo& r = w->results[pid];
      // Set before the process is opened, so one that cannot be opened or has no readable module
      // stays "System".
      r.name = system_text();
      HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
      if (process == nullptr) continue;
      HMODULE module = nullptr;
      DWORD needed = 0;
      char16_t text[260], path[260];
      // Room for a single handle is enough, because only the first module, the program itself, is
      // wanted.
      if (enum_process_modules(process, &module, sizeof module, &needed) &&
          base_name(process, module, text, 260) != 0) {
        r.name = FXWString(text);
        if (file_name(process, module, path, 260) != 0) {
          r.icon = nullptr;
          if (w->app != nullptr) shell_icon(w, path, SHGFI_ICON | SHGFI_SMALLICON, &r);
        }
      }
      CloseHandle(process);
    }
  }
  FreeLibrary(psapi);
}

// ToolHelp pass, used on Windows 9x and on NT versions other than 4. It walks all running
// processes and stops as soon as `open` is empty; ids no longer running keep their decimal name.
void list_processes_9x(work* w) {
  typedef HANDLE (*snapshot_fn)(DWORD, DWORD);
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return;
  HMODULE kernel = LoadLibraryA("Kernel32.DLL");
  auto snapshot = lookup<snapshot_fn>(kernel, "CreateToolhelp32Snapshot");
  if (snapshot == nullptr) {
    if (kernel != nullptr) FreeLibrary(kernel);
    return;
  }
  FXWin32* facade = theWin32Facade();
  HANDLE all = snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (all == INVALID_HANDLE_VALUE || !facade->Process32First(all, &entry)) {
    if (all != INVALID_HANDLE_VALUE) CloseHandle(all);
    FreeLibrary(kernel);
    return;
  }
  bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  do {
    uint32_t pid = entry.th32ProcessID;
    // In a do-while loop `continue` jumps to the condition, so Process32Next still moves on to the
    // next process.
    if (w->open.count(pid) == 0) continue;
    FXKProcessInfo& r = w->results[pid];
    r.name = system_text();
    // Only the NT family has the privilege to ask for; Windows 9x goes straight to the modules.
    if (nt && !toolhelp_privilege) {
      toolhelp_privilege = enable_debug_privilege();
      if (!toolhelp_privilege) break;
    }
    HANDLE modules = snapshot(TH32CS_SNAPMODULE, pid);
    if (modules != INVALID_HANDLE_VALUE) {
      MODULEENTRY32W module{};
      module.dwSize = sizeof module;
      char16_t full[260];
      LPWSTR part = nullptr;
      // `part` points at the file name within the full path and is null when the path ends in a
      // folder, which leaves nothing to show.
      if (facade->Module32First(modules, &module) &&
          facade->GetFullPathName(module.szExePath, 260, full, &part) != 0 && part != nullptr) {
        FXKProcessInfo found = r;
        if (shell_icon(w, full, SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_SMALLICON, &found)) r = found;
      }
      CloseHandle(modules);
    }
    w->open.erase(pid);
  } while (!w->open.empty() && facade->Process32Next(all, &entry));
  CloseHandle(all);
  FreeLibrary(kernel);
}

// The system's default program icon, loaded at most once per process.
HICON load_default_icon() {
  if (!default_icon_loaded) {
    // Set before the attempt, so a failed load is not repeated for every record.
    default_icon_loaded = true;
    HMODULE shell = LoadLibraryA("shell32.dll");
    default_icon = static_cast<HICON>(
        LoadImageA(shell, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(153)), IMAGE_ICON, 16, 16, 0));
    // The icon was loaded without LR_SHARED and is a separate copy, so it outlives the library.
    if (shell != nullptr) FreeLibrary(shell);
  }
  return default_icon;
}

}  // namespace

bool enable_debug_privilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  bool ok = false;
  TOKEN_PRIVILEGES tp{};
  // The privilege's LUID differs between systems and must be looked up by name before the token
  // can be adjusted.
  if (LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &tp.Privileges[0].Luid)) {
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_USED_FOR_ACCESS;
    // A partial assignment leaves a non-zero last error and counts as failure.
    ok = AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
  }
  CloseHandle(token);
  return ok;
}

// `app` may be null: names are still found, but no icons are made.
bool describe_processes(FX::FXApp* app, FXKProcessInfo* records, uint32_t count) {
  work w{app, {}, {}};
  for (uint32_t i = 0; i < count; ++i) {
    // The last resort, for example "1234" for process 1234, which stays if no pass finds anything
    // better.
    records[i].name = FXWString(win32::Utf8ToWide(std::to_string(records[i].processId)).c_str());
    records[i].icon = nullptr;
    w.results[records[i].processId] = records[i];
    w.open.insert(records[i].processId);
  }
  if (!w.open.empty()) EnumWindows(enum_process_window, reinterpret_cast<LPARAM>(&w));
  if (!w.open.empty()) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
      // NT 4 has no ToolHelp functions and needs PSAPI. Windows 2000, platform NT with major
      // version 5, already takes the other branch.
      if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 4)
        list_processes_nt(&w);
      else
        list_processes_9x(&w);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const FXKProcessInfo& r = w.results[records[i].processId];
    records[i].name = r.name;
    records[i].icon = r.icon;
    records[i].openFiles = r.openFiles;
    if (records[i].icon == nullptr && app != nullptr) {
      // Each record gets a toolkit icon of its own from the shared handle, so the caller can
      // delete them one by one.
      if (HICON fallback = load_default_icon()) records[i].icon = make_icon(app, fallback);
    }
  }
  return true;
}
