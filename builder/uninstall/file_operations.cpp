// file_operations.cpp --- files and folders deleted now or scheduled for the next start
//
// Notes: on Windows 9x the deletions go through the ANSI calls with the
// 260-byte buffers of that family; a path that does not fit is refused
// rather than cut, since the cut text would name another file.
#include "builder/uninstall/file_operations.h"

#include <memory>
#include <string>

#include "builder/uninstall/ansi_text.h"
#include "host/restart.h"
#include "host/win32_facade.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "platform/win32/shell_items.h"

namespace {

constexpr size_t kAnsiPath = 260;

bool dot_name(const WCHAR* name) { return name[0] == u'.'; }

FXWString child(const FXWString& folder, const WCHAR* name) {
  FXWString path(folder);
  path.append(u'\\');
  path.append(FXWString(name));
  return path;
}

FXWString all_entries(const FXWString& folder) {
  FXWString pattern(folder);
  pattern.append(FXWString(u"\\*.*"));
  return pattern;
}

}  // namespace

bool delete_file_or_schedule(const FXWString& given) {
  if (given.length() == 0) return true;
  FXWString path(given);
  if (path.charAt(0) == u'"') path = FXWString(path.tempSubString(1, path.length() - 2));
  BOOL deleted;
  if (is_win9x()) {
    std::string ansi;
    if (!to_ansi(path, kAnsiPath, &ansi)) return false;
    deleted = DeleteFileA(ansi.c_str());
  } else {
    deleted = DeleteFileW(path.text());
  }
  if (deleted || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  return move_file_at_reboot(path, FXWString(), 1, 0, 0);
}

bool remove_directory_or_schedule(const FXWString& path) {
  BOOL removed;
  if (is_win9x()) {
    std::string ansi;
    if (!to_ansi(path, kAnsiPath, &ansi)) return false;
    removed = RemoveDirectoryA(ansi.c_str());
  } else {
    removed = RemoveDirectoryW(path.text());
  }
  if (removed) return true;
  return move_file_at_reboot(path, FXWString(), 0, 0, 1);
}

bool delete_folder(const FXWString& folder, int levels) {
  scheduled_in_folder = 0;
  if (folder.length() == 0) return false;
  FXWin32* facade = theWin32Facade();
  WIN32_FIND_DATAW found;
  HANDLE search = facade->FindFirstFile(folder.text(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);

  bool left_behind = false;
  search = facade->FindFirstFile(all_entries(folder).text(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (dot_name(found.cFileName)) continue;
      FXWString path = child(folder, found.cFileName);
      if (facade->DeleteFile(path.text())) continue;
      // A subfolder the user made stays, and keeps the folder from counting
      // as empty; that is no failure.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (!delete_file_or_schedule(path)) left_behind = true;
    } while (facade->FindNextFile(search, &found));
    FindClose(search);
  }
  // A file neither deleted nor scheduled stays for good: the folder was not
  // emptied, whatever becomes of it.
  bool removed = remove_empty_parents(folder, levels);
  return removed && !left_behind;
}

bool remove_empty_parents(const FXWString& folder, int levels) {
  if (levels <= 0) return true;
  if (!is_directory_empty(folder)) return true;
  if (!remove_directory_or_schedule(folder)) return false;
  if (levels == 1) return true;
  int32_t cut = folder.lastIndexOf(u'\\');
  if (cut < 0) return false;
  return remove_empty_parents(FXWString(folder.tempSubString(0, cut)), levels - 1);
}

bool is_directory_empty(const FXWString& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = theWin32Facade()->FindFirstFile(all_entries(folder).text(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  int count = 0;
  bool empty = true;
  do {
    if (dot_name(found.cFileName)) continue;
    if (++count > scheduled_in_folder) {
      empty = false;
      break;
    }
  } while (theWin32Facade()->FindNextFile(search, &found));
  FindClose(search);
  return empty;
}

bool get_desktop_folder(FXWString& path) {
  path = FXWString();
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &list) != S_OK || list == nullptr) return false;
  WCHAR buffer[MAX_PATH];
  BOOL ok = theWin32Facade()->SHGetPathFromIDList(list, buffer);
  ILFree(list);
  if (!ok) return false;
  path = FXWString(buffer);
  return true;
}

bool isWindowsNT4() {
  DWORD version = GetVersion();
  return (version & 0x80000000u) == 0 && (version & 0xFF) < 5;
}

bool isWindowsXP() {
  DWORD version = GetVersion();
  return (version & 0x80000000u) == 0 && (version & 0xFF) == 5 && ((version >> 8) & 0xFF) == 1;
}
