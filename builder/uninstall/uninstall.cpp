// uninstall.cpp --- the ordered steps of the uninstall and the shared components' rules
//
// Notes: registry deletions that fail are ignored (a key still holding
// subkeys stays on the NT family; the order lets the product key go once its
// Settings key is gone). Only the reads that find the folders and the
// driver and folder steps decide the answer, so the dialogue can tell the
// user whether anything was left behind.
#include "builder/uninstall/uninstall.h"

#include <unicode/uchar.h>

#include <memory>
#include <string>

#include "builder/uninstall/ansi_text.h"
#include "builder/uninstall/driver_removal.h"
#include "builder/uninstall/file_operations.h"
#include "builder/uninstall/folder_guard.h"
#include "builder/uninstall/installed_files.h"
#include "builder/uninstall/registry_operations.h"
#include "host/restart.h"
#include "host/win32_facade.h"
#include "library/message_catalog.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/registry.h"

namespace {

constexpr uint32_t kMakerName = 50;
constexpr uint32_t kProductShortName = 1029;
constexpr uint32_t kSettingsKey = 1114;
constexpr uint32_t kFryzoKey = 1115;
constexpr uint32_t kFryzomgrKey = 1116;
constexpr uint32_t kUninstallKey = 1117;
constexpr size_t kAnsiKey = 260;     // single-key deletes: at most 259 bytes
constexpr size_t kAnsiFolder = 260;  // the working folder handed to driver removal
constexpr size_t kAnsiSystem = 520;
constexpr int kLevels = 100;

constexpr const char16_t* kPerHardwareIdKey =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\PerHwIdStorage\\KorvVBus#BACKUPHDD";
constexpr const char16_t* kExplorerBackupKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\BackupPath";

FXWString joined(std::initializer_list<FXWString> parts) {
  FXWString out;
  bool first = true;
  for (const FXWString& p : parts) {
    if (!first) out.append(u'\\');
    out.append(p);
    first = false;
  }
  return out;
}

FXWString maker_key(const char16_t* leaf) { return joined({FXWString(u"Software"), messageString(kMakerName), FXWString(leaf)}); }

// Set when a folder named by the registry was refused, or a part of it
// could not be taken: its step failed.
bool folder_refused = false;

// The product's own install root, above which no empty parent is removed:
// the maker's folder that holds the program folder, else the program folder
// itself. Null when the program folder does not pass the checks of
// folder_guard.h (or is not there); then no parent goes.
std::unique_ptr<win32::HeldFolder> install_root;

// The files of which the program folder holds at least one.
constexpr std::initializer_list<const char16_t*> kProgramMarkers = {u"stvmark.exe", u"stvkit.exe"};

std::unique_ptr<win32::HeldFolder> find_install_root(const FXWString& program, const FXWString& desktop) {
  std::unique_ptr<win32::HeldFolder> held = hold_product_folder(program, desktop, kProgramMarkers);
  if (!held) return nullptr;
  const std::string host = held->host();
  std::unique_ptr<win32::HeldFolder> parent = held->Parent();
  std::string above = host.substr(0, host.find_last_of('/'));
  above = above.substr(above.find_last_of('/') + 1);
  // Names compare as Windows compares them, case ignored.
  if (parent && FXWString::fromUtf8(above).caseCompare(messageString(kMakerName), U_FOLD_CASE_DEFAULT) == 0) return parent;
  return held;
}

// Empties a held product folder: only what the installation placed goes,
// and its empty parents up to the install root.
bool empty_product_folder(win32::HeldFolder& folder) {
  const int levels = install_root ? kLevels : 1;
  return empty_held_folder(folder, true, levels, static_cast<int>(folder.depth()), install_root.get());
}

bool empty_checked_folder(const FXWString& folder, const FXWString& desktop,
                          std::initializer_list<const char16_t*> markers) {
  std::unique_ptr<win32::HeldFolder> held = hold_product_folder(folder, desktop, markers);
  if (!held) {
    folder_refused = true;
    return false;
  }
  return empty_product_folder(*held);
}

// The working folder's "~Temp": the product's scratch files, all of them.
// A link in its place goes as a link; a mount there is not entered.
void empty_temporary_folder(win32::HeldFolder& working) {
  win32::ChildState state;
  std::unique_ptr<win32::HeldFolder> temporary = working.Child("~Temp", &state);
  switch (state) {
    case win32::ChildState::kHeld:
      // What stays there without waiting for the next start stays for good.
      if (!empty_held_folder(*temporary, false, 1, 0, &working)) folder_refused = true;
      break;
    case win32::ChildState::kLink:
      if (working.removeEntry("~Temp") != win32::Removal::kRemoved) folder_refused = true;
      break;
    case win32::ChildState::kMissing:
      break;
    default:
      folder_refused = true;
  }
}

// The desktop folder, for the recorder folder's check.
FXWString desktop_folder;

void delete_key_ansi(const FXWString& key) {
  std::string ansi;
  if (to_ansi(key, kAnsiKey, &ansi)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, ansi.c_str());
}

bool names_existing_file(const FXWString& path) {
  WCHAR expanded[MAX_PATH];
  DWORD n = theWin32Facade()->ExpandEnvironmentStrings(path.text(), expanded, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return false;
  std::u16string p(expanded);
  bool absolute = (p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/')) ||
                  (p.size() >= 3 && p[0] == u'\\' && p[1] == u'\\');
  if (!absolute) return false;
  DWORD attributes = theWin32Facade()->GetFileAttributes(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives Explorer back the backup tool the product had replaced.
void restore_backup_path() {
  FXWString key = joined({FXWString(u"SOFTWARE"), messageString(kMakerName), messageString(kProductShortName), FXWString(u"System")});
  FXWString kept;
  if (!read_registry_string(HKEY_CURRENT_USER, key, FXWString(u"MyComputerBackupPath"), kept)) return;
  // Explorer runs this command: only a path to an existing program is given back.
  if (names_existing_file(kept))
    write_registry_string(HKEY_LOCAL_MACHINE, FXWString(kExplorerBackupKey), FXWString(), kept, false, REG_EXPAND_SZ);
  theWin32Facade()->RegDeleteKey(HKEY_CURRENT_USER, key.text());
}

void remove_desktop_shortcuts(const FXWString& desktop) {
  for (setup_file_image& row : installed_files_table) {
    if (row.name[0] == 0) break;
    if (!(row.flags & installed_flags::kDesktopShortcut)) continue;
    row.title.findAndReplace(FXWString(u'\u00A0'), FXWString(u' '));
    FXWString link = joined({desktop, row.title});
    link.append(FXWString(u".lnk"));
    delete_file_or_schedule(link);
  }
}

}  // namespace

bool remove_shared_component(const FXWString& file_name, const FXWString& registration_key, bool in_iosubsys) {
  // Windows 9x has only the ANSI calls; the wide ones would fail there and
  // leave the component behind for good.
  const bool ansi = in_iosubsys || is_win9x();
  FXWString path;
  HKEY key = nullptr;
  DWORD values = 0;
  LONG query;
  if (ansi) {
    char system[kAnsiSystem];
    UINT n = GetSystemDirectoryA(system, sizeof system);
    std::string key_a;
    if (n == 0 || n >= sizeof system || !to_ansi(registration_key, kAnsiKey, &key_a)) return false;
    path = from_ansi(std::string(system, n));
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_a.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    query = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
    RegCloseKey(key);
    if (query != ERROR_SUCCESS || values != 0) return false;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_a.c_str());
  } else {
    WCHAR system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    path = FXWString(system, static_cast<int32_t>(n));
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, registration_key.text(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    query = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
    RegCloseKey(key);
    if (query != ERROR_SUCCESS || values != 0) return false;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, registration_key.text());
  }
  path.append(FXWString(in_iosubsys ? u"\\iosubsys\\" : u"\\"));
  path.append(file_name);
  return delete_file_or_schedule(path);
}

bool remove_cdrecord() {
  FXWString key = maker_key(u"CDRecord");
  FXWString folder;
  read_registry_string(HKEY_LOCAL_MACHINE, key, FXWString(), folder);
  HKEY opened = nullptr;
  if (theWin32Facade()->RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.text(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  DWORD values = 0;
  LONG query = is_win9x() ? RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                             nullptr, nullptr, nullptr, nullptr)
                          : RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                             nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(opened);
  if (query != ERROR_SUCCESS || values > 1) return false;
  theWin32Facade()->RegDeleteKey(HKEY_LOCAL_MACHINE, key.text());
  if (folder.length() == 0) return false;
  return empty_checked_folder(folder, desktop_folder, {u"cdrecord.exe"});
}

bool set_install_state(bool state) {
  if (is_win9x()) return true;
  FXWString key(u"Software\\");
  key.append(messageString(kProductShortName));
  return write_registry_string(HKEY_LOCAL_MACHINE, key, FXWString(), FXWString(state ? u"1" : u"0"), true, REG_SZ);
}

bool uninstall_product(uint32_t steps) {
  using namespace uninstall_steps;
  if (steps == 0) return true;
  init_installed_files_table();
  folder_refused = false;

  FXWString desktop, working, program;
  const FXWString uninstall_key = messageString(kUninstallKey);
  if (!get_desktop_folder(desktop) ||
      !read_registry_string(HKEY_LOCAL_MACHINE, uninstall_key, FXWString(u"WorkingDir"), working) ||
      !read_registry_string(HKEY_LOCAL_MACHINE, uninstall_key, FXWString(u"ProgramDir"), program))
    return false;
  desktop_folder = desktop;
  install_root = find_install_root(program, desktop);
  const FXWString product = messageString(kProductShortName);

  if (steps & kRegistry) {
    restore_backup_path();
    if (isWindowsXP()) theWin32Facade()->RegDeleteKey(HKEY_LOCAL_MACHINE, kPerHardwareIdKey);
    delete_key_ansi(uninstall_key);
    delete_key_ansi(messageString(kSettingsKey));
    delete_key_ansi(joined({FXWString(u"Software"), messageString(kMakerName), product}));
    delete_registry_value(HKEY_LOCAL_MACHINE, maker_key(u"CDRecord"), product);
    if (steps & kShared) remove_cdrecord();
    delete_registry_value(HKEY_LOCAL_MACHINE, messageString(kFryzoKey), product);
    if (steps & kShared) remove_shared_component(FXWString(u"fryzo.dll"), messageString(kFryzoKey), false);
    if (is_win9x()) {
      delete_registry_value(HKEY_LOCAL_MACHINE, messageString(kFryzomgrKey), product);
      if (steps & kShared) remove_shared_component(FXWString(u"fryzomgr.vxd"), messageString(kFryzomgrKey), true);
    }
  }
  if (steps & kProgram) remove_desktop_shortcuts(desktop);

  bool result = true;
  if (steps & kDrivers) {
    std::string working_a;
    result = to_ansi(working, kAnsiFolder, &working_a) && uninstall_drivers(working_a.c_str()) && result;
  }
  if (steps & kProgram) result = empty_checked_folder(program, desktop, kProgramMarkers) && result;
  if (steps & kShared) {
    std::unique_ptr<win32::HeldFolder> held =
        hold_product_folder(working, desktop,
                            {u"fryzomgr_9xdel.inf", u"stvattach_9xdel.inf", u"fryzomgr_nt2kdel.inf",
                             u"stvattach_nt2kdel.inf"},
                            "~Temp");
    if (held) {
      empty_temporary_folder(*held);
      result = empty_product_folder(*held) && result;
    } else {
      result = false;
    }
  }
  install_root.reset();
  return result && !folder_refused;
}
