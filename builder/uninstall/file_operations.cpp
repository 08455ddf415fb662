// file_operations.cpp --- files and folders deleted now or scheduled for the next start
//
// Notes: every folder is held through descriptors opened without following
// links (platform/win32/held_folder.h): the folder is resolved once, its
// entries go relative to it, a link goes as a link, and the walk up to the
// parents uses the same descriptors, so no path is looked up again between a
// check and a delete. What cannot go through its held folder is never
// deleted by a path afterwards: it is only scheduled for the next start, by
// the Windows path made from the held object's resolved host path, and only
// when that path leads back to the very object held (platform/win32's
// windowsNaming). A name that has no such path (a trailing dot or space, a
// "\" in a name, bytes that are not UTF-8), an object swapped in between, or
// a path the running Windows could not take whole stays, and the answer is
// false. On Windows 9x a path must fit the 260-byte buffers of that family;
// a path that does not fit (and any path of MAX_PATH or more) is refused
// rather than cut or shortened, since another text would name another file.
#include "builder/uninstall/file_operations.h"

#include <memory>
#include <string>

#include "builder/uninstall/ansi_text.h"
#include "builder/uninstall/installed_files.h"
#include "host/restart.h"
#include "host/win32_facade.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "platform/win32/shell_items.h"

void (*after_held_removal_failed)() = nullptr;

namespace {

bool dot_name(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool path_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// A path the calls of the running Windows could take whole.
bool fits(const FXWString& path) {
  if (path.length() >= MAX_PATH) return false;
  std::string ansi;
  return !is_win9x() || to_ansi(path, kAnsiPath, &ansi);
}

// Folders above the last name of the text: how far the text lets a walk go up.
int parents_in_text(const FXWString& path) {
  int32_t end = path.length();
  while (end > 0 && path_separator(path.charAt(end - 1))) --end;
  int count = 0;
  for (int32_t i = 0; i < end; ++i)
    if (path_separator(path.charAt(i))) ++count;
  return count;
}

// A path that also comes back whole from the ANSI code page of Windows 9x.
bool fits_both_ways(const FXWString& path) {
  if (path.length() >= MAX_PATH) return false;
  std::string ansi;
  return !is_win9x() || (to_ansi(path, kAnsiPath, &ansi) && from_ansi(ansi) == path);
}

// After a failed removal through `folder`: schedules its entry `name` (a
// file) or, with an empty name, the folder itself for the next start, never
// removing anything now. False, with nothing scheduled, when no path names
// the object held (see the notes above) or a file cannot be opened to read.
bool schedule_held(const win32::HeldFolder& folder, const std::string& name) {
  if (after_held_removal_failed != nullptr) after_held_removal_failed();
  const std::u16string naming = folder.windowsNaming(name);
  const FXWString path(naming.data(), static_cast<int32_t>(naming.size()));
  if (naming.empty() || !fits_both_ways(path)) return false;
  if (name.empty()) return move_file_at_reboot(path, FXWString(), 0, 1, 1);
  // The check goes through the held folder, not the path.
  return folder.entryOpens(name) && move_file_at_reboot(path, FXWString(), 0, 1, 0);
}

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// is_directory_empty over a held folder.
bool held_folder_is_empty(const win32::HeldFolder& folder) {
  int count = 0;
  for (const win32::FolderEntry& e : folder.entries()) {
    if (dot_name(e.name)) continue;
    if (++count > scheduled_in_folder) return false;
  }
  return true;
}

// Removes the held folder now, else schedules its removal; holds its parent
// afterwards either way.
bool remove_held_or_schedule(win32::HeldFolder& folder) {
  switch (folder.removeSelf()) {
    case win32::Removal::kRemoved:
      return true;
    case win32::Removal::kMissing:
      folder.up();
      return true;
    default:
      break;
  }
  bool scheduled = schedule_held(folder, std::string());
  folder.up();
  return scheduled;
}

}  // namespace

bool remove_held_parents(win32::HeldFolder& folder, int levels, int text_parents, const win32::HeldFolder* stop_at) {
  for (bool first = true; levels > 0; first = false) {
    // Never "/", a mount of its own, a folder that is not the user's own
    // (a host system folder, another user's, one others may write to), or
    // a parent above the product's root.
    if (folder.depth() == 0 || folder.mountRoot()) return true;
    if (!first && stop_at != nullptr && !folder.within(*stop_at)) return true;
    if (!folder.usersOwn()) return true;
    if (!held_folder_is_empty(folder)) return true;
    if (!remove_held_or_schedule(folder)) return false;
    if (levels == 1) return true;
    if (text_parents-- <= 0) return false;
    --levels;
  }
  return true;
}

bool empty_held_folder(win32::HeldFolder& folder, bool only_installed, int levels, int text_parents,
                       const win32::HeldFolder* stop_at) {
  scheduled_in_folder = 0;
  if (folder.mountRoot() || !folder.usersOwn()) return false;
  bool left_behind = false;
  for (const win32::FolderEntry& e : folder.entries()) {
    if (dot_name(e.name)) continue;
    // A subfolder the user made stays, and keeps the folder from counting
    // as empty; that is no failure.
    if (e.kind == win32::EntryKind::kFolder) continue;
    if (only_installed && !installed_by_setup(e.name)) {
      left_behind = true;
      continue;
    }
    switch (folder.removeEntry(e.name)) {
      case win32::Removal::kRemoved:
      case win32::Removal::kMissing:
      case win32::Removal::kRefused:  // turned into a folder: it stays like one
        break;
      default:
        // In use: it waits for the next start. A file that cannot even be
        // opened for that, or that no path names, stays for good: the
        // folder was not emptied, whatever becomes of it.
        if (!schedule_held(folder, e.name)) left_behind = true;
    }
  }
  bool removed = remove_held_parents(folder, levels, text_parents, stop_at);
  return removed && !left_behind;
}

bool delete_file_or_schedule(const FXWString& given) {
  if (given.length() == 0) return true;
  FXWString path(given);
  if (path.charAt(0) == u'"') path = FXWString(given.text() + 1, given.length() - 2 > 0 ? given.length() - 2 : 0);
  if (is_win9x()) {
    std::string ansi;
    if (!to_ansi(path, kAnsiPath, &ansi)) return false;
  }
  int32_t cut = path.length();
  while (cut > 0 && !path_separator(path.charAt(cut - 1))) --cut;
  const std::string leaf = FXWString(path.text() + cut, path.length() - cut).toUtf8();
  const FXWString above = cut > 0 ? FXWString(path.text(), cut) : FXWString(u".");
  // The folder is resolved once; the file goes relative to it, a link as a link.
  std::unique_ptr<win32::HeldFolder> folder = win32::HeldFolder::OpenResolved(wide(above));
  if (folder) {
    win32::Removal removal = folder->removeEntry(leaf);
    if (removal == win32::Removal::kRemoved || removal == win32::Removal::kMissing) return true;
    return schedule_held(*folder, leaf);
  }
  // A folder that cannot be held is not reached by its path either.
  if (GetLastError() != ERROR_NOT_SUPPORTED) return false;
  // A drive kept in a disk image has no links to follow: its own call, and
  // what that cannot delete waits for the next start.
  if (theWin32Facade()->DeleteFile(path.text()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  return move_file_at_reboot(path, FXWString(), 1, 1, 0);
}

bool remove_directory_or_schedule(const FXWString& path) {
  if (!fits(path)) return false;
  std::unique_ptr<win32::HeldFolder> folder = win32::HeldFolder::Open(wide(path));
  if (folder) return remove_held_or_schedule(*folder);
  // A missing folder is done; a link or a file in its place is not touched.
  // A drive kept in a disk image has no links: its own call.
  if (GetLastError() != ERROR_NOT_SUPPORTED) return missing(GetLastError());
  return move_file_at_reboot(path, FXWString(), 0, 0, 1);
}

bool delete_folder(const FXWString& folder, int levels) {
  scheduled_in_folder = 0;
  if (folder.length() == 0 || !fits(folder)) return false;
  std::unique_ptr<win32::HeldFolder> held = win32::HeldFolder::Open(wide(folder));
  // A missing folder is done; a link or a file in its place is refused.
  if (!held) return missing(GetLastError());
  return empty_held_folder(*held, false, levels, parents_in_text(folder), nullptr);
}

bool remove_empty_parents(const FXWString& folder, int levels) {
  if (levels <= 0) return true;
  if (!fits(folder)) return false;
  std::unique_ptr<win32::HeldFolder> held = win32::HeldFolder::Open(wide(folder));
  if (!held) return missing(GetLastError());
  return remove_held_parents(*held, levels, parents_in_text(folder), nullptr);
}

bool is_directory_empty(const FXWString& folder) {
  std::unique_ptr<win32::HeldFolder> held = win32::HeldFolder::Open(wide(folder));
  return !held || held_folder_is_empty(*held);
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
