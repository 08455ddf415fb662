// folder_guard.cpp --- the checks before a registry-named folder is emptied
#include "builder/uninstall/folder_guard.h"

#include <string>
#include <vector>

#include "builder/uninstall/ansi_text.h"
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

std::u16string upper(std::u16string text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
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

// `inner` is `outer` or lies below it (case ignored, as Windows does).
bool within(std::u16string inner, std::u16string outer) {
  if (inner.empty() || outer.empty()) return false;
  inner = upper(inner);
  outer = upper(outer);
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            inner[outer.size()] == u'\\');
}

std::u16string special_folder(int id) {
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, id, &list) != S_OK || list == nullptr) return u"";
  WCHAR buffer[MAX_PATH];
  BOOL ok = theWin32Facade()->SHGetPathFromIDList(list, buffer);
  ILFree(list);
  return ok ? canonical(buffer) : u"";
}

std::u16string windows_folder(bool system) {
  if (is_win9x()) {
    char buffer[MAX_PATH];
    UINT n = system ? GetSystemDirectoryA(buffer, MAX_PATH) : GetWindowsDirectoryA(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return u"";
    FXWString wide = from_ansi(std::string(buffer, n));
    return canonical(std::u16string(wide.text(), static_cast<size_t>(wide.length())));
  }
  WCHAR buffer[MAX_PATH];
  UINT n = system ? GetSystemDirectoryW(buffer, MAX_PATH) : GetWindowsDirectoryW(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? canonical(std::u16string(buffer, n)) : u"";
}

bool is_file(const std::u16string& path) {
  DWORD attributes = theWin32Facade()->GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool folder_may_be_emptied(const FXWString& folder, const FXWString& desktop,
                           std::initializer_list<const char16_t*> markers) {
  std::u16string given(folder.text(), static_cast<size_t>(folder.length()));
  if (!absolute(given)) return false;
  std::u16string full = canonical(given);
  if (full.empty() || drive_root(full)) return false;
  DWORD attributes = theWin32Facade()->GetFileAttributes(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;

  std::vector<std::u16string> kept = {windows_folder(false), windows_folder(true), special_folder(CSIDL_PROFILE),
                                      canonical(std::u16string(desktop.text(), static_cast<size_t>(desktop.length())))};
  for (const std::u16string& k : kept)
    if (within(k, full)) return false;

  for (const char16_t* name : markers)
    if (is_file(full + u"\\" + name)) return true;
  return false;
}
