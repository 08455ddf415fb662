// folder_guard.cpp --- the checks before a registry-named folder is emptied
//
// Notes: the kept folders are compared as resolved host paths, so a value
// that reaches one of them through "..", another drive letter or a link is
// refused like the folder's own name.
#include "builder/uninstall/folder_guard.h"

#include <string>
#include <vector>

#include "builder/uninstall/ansi_text.h"
#include "builder/uninstall/installed_files.h"
#include "host/restart.h"
#include "host/win32_facade.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/shell_items.h"

namespace {

bool separator(char16_t c) { return c == u'\\' || c == u'/'; }

// "X:\..." or "\\server\share\...".
bool absolute(const std::u16string& p) {
  if (p.size() >= 3 && p[1] == u':' && separator(p[2])) return true;
  return p.size() >= 3 && separator(p[0]) && separator(p[1]) && !separator(p[2]);
}

// The full path with "\" separators and no final "\"; empty when it cannot
// be had.
std::u16string canonical(const std::u16string& path) {
  if (path.empty()) return u"";
  WCHAR buffer[MAX_PATH];
  DWORD n = theWin32Facade()->GetFullPathName(path.c_str(), MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return u"";
  std::u16string full(buffer, n);
  for (char16_t& c : full)
    if (c == u'/') c = u'\\';
  while (!full.empty() && full.back() == u'\\') full.pop_back();
  return full;
}

bool drive_root(const std::u16string& full) {
  if (full.size() == 2 && full[1] == u':') return true;
  // "\\SERVER\SHARE": two names after the leading separators.
  if (full.size() > 2 && full[0] == u'\\' && full[1] == u'\\') {
    size_t slash = full.find(u'\\', 2);
    return slash == std::u16string::npos || full.find(u'\\', slash + 1) == std::u16string::npos;
  }
  return false;
}

// Host path `inner` is `outer` or lies below it.
bool within(const std::string& inner, const std::string& outer) {
  if (inner.empty() || outer.empty()) return false;
  if (outer == "/") return true;
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

std::u16string special_folder(int id) {
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, id, &list) != S_OK || list == nullptr) return u"";
  WCHAR buffer[MAX_PATH];
  BOOL ok = theWin32Facade()->SHGetPathFromIDList(list, buffer);
  ILFree(list);
  return ok ? std::u16string(buffer) : u"";
}

std::u16string windows_folder(bool system) {
  if (is_win9x()) {
    char buffer[MAX_PATH];
    UINT n = system ? GetSystemDirectoryA(buffer, MAX_PATH) : GetWindowsDirectoryA(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return u"";
    FXWString wide = from_ansi(std::string(buffer, n));
    return std::u16string(wide.text(), static_cast<size_t>(wide.length()));
  }
  WCHAR buffer[MAX_PATH];
  UINT n = system ? GetSystemDirectoryW(buffer, MAX_PATH) : GetWindowsDirectoryW(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::u16string(buffer, n) : u"";
}

bool is_marker(const std::string& name, std::initializer_list<const char16_t*> markers) {
  for (const char16_t* marker : markers)
    if (FXWString::fromUtf8(name) == FXWString(marker)) return true;
  return false;
}

// One of the markers, and nothing an installation never places (names
// beginning with "." and subfolders aside, as the emptying leaves them).
bool holds_only_the_product(const win32::HeldFolder& folder, std::initializer_list<const char16_t*> markers,
                            const char* scratch) {
  bool marked = false;
  for (const win32::FolderEntry& e : folder.entries()) {
    if (e.name[0] == '.' || e.kind == win32::EntryKind::kFolder) continue;
    if (scratch != nullptr && e.name == scratch && e.kind == win32::EntryKind::kLink) continue;
    if (!installed_by_setup(e.name)) return false;
    if (e.kind == win32::EntryKind::kFile && is_marker(e.name, markers)) marked = true;
  }
  return marked;
}

}  // namespace

std::unique_ptr<win32::HeldFolder> hold_product_folder(const FXWString& folder, const FXWString& desktop,
                                                       std::initializer_list<const char16_t*> markers,
                                                       const char* scratch) {
  std::u16string given(folder.text(), static_cast<size_t>(folder.length()));
  // A text the calls of Windows could not take whole names nothing the
  // setup wrote.
  std::string ansi;
  if (!absolute(given) || given.size() >= MAX_PATH || (is_win9x() && !to_ansi(folder, MAX_PATH, &ansi)))
    return nullptr;
  std::u16string full = canonical(given);
  if (full.empty() || drive_root(full)) return nullptr;

  std::unique_ptr<win32::HeldFolder> held = win32::HeldFolder::Open(given);
  if (!held) return nullptr;
  const std::string host = held->host();
  if (!held->usersOwn() || held->mountRoot()) return nullptr;

  const std::u16string kept[] = {windows_folder(false), windows_folder(true), special_folder(CSIDL_PROFILE),
                                 std::u16string(desktop.text(), static_cast<size_t>(desktop.length()))};
  for (const std::u16string& k : kept) {
    if (k.empty()) continue;
    if (within(win32::ResolvedHostPath(k), host)) return nullptr;
  }
  if (!holds_only_the_product(*held, markers, scratch)) return nullptr;
  return held;
}
