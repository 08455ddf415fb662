// installation.cpp --- the stand-in installation, registry helpers and a file-holding child
#include "tests/uninstall/installation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "host/win32_dir.h"
#include "library/message_catalog.h"
#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/find.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"

namespace uninstalltest {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream creates none and would fail here without a
// sign; an existing file is replaced. This lets the constructor below name files in nested folders
// directly.
void Spit(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Asks about the link itself, so a link whose target is gone still counts as there; a plain
// fs::exists would follow it and answer false.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

std::string Tree(const std::string& root) {
  std::vector<std::string> lines;
  // A missing root gives the same empty text as an empty folder; without this check the iterator
  // would throw.
  if (!fs::exists(root)) return "";
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string line = e.path().string();
    // This test follows links, so a link to a file shows the target's contents. Everything else, a
    // FIFO included, only gets "/" and is not opened, which could block. The iterator does not
    // descend into linked folders.
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      line += "/";
    }
    lines.push_back(line);
  }
  // Directory order is unspecified, so lines are sorted to make two snapshots comparable as plain
  // strings.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string Win(const std::string& host) { return win32::WideToAnsi(win32::HostToWindows(host)); }

bool KeyExists(HKEY root, const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// A missing value sets `*type` to 0, but when the key itself cannot be opened `*type` keeps what
// the caller put there.
std::string ReadBytes(HKEY root, const std::string& key, const std::string& name, DWORD* type) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  DWORD t = 0, size = 0;
  std::string data;
  // The first query passes no buffer and only learns the size; the second fills the string, which
  // is then trimmed to the size that call reports.
  if (RegQueryValueExA(k, name.c_str(), nullptr, &t, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size);
    RegQueryValueExA(k, name.c_str(), nullptr, &t, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
  }
  if (type != nullptr) *type = t;
  RegCloseKey(k);
  return data;
}

bool ValueExists(HKEY root, const std::string& key, const std::string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  bool there = RegQueryValueExA(k, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(k);
  return there;
}

std::string ReadString(HKEY root, const std::string& key, const std::string& name) {
  std::string bytes = ReadBytes(root, key, name);
  // Cuts at the first NUL, so the stored bytes "1\0" read as "1"; data without a NUL comes back
  // whole, since find then gives npos.
  return bytes.substr(0, bytes.find('\0'));
}

void SetBytes(HKEY root, const std::string& key, const std::string& name, DWORD type, const std::string& bytes) {
  HKEY k = nullptr;
  // Opens the key if it already exists, so repeated calls gather several values in one key. A
  // failed assertion leaves only this function; the caller goes on.
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0) << key;
  EXPECT_EQ(RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            0);
  RegCloseKey(k);
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text, DWORD type) {
  // The terminator is added as a counted character, so "1" is stored as two bytes; appending the
  // literal "\0" would add nothing.
  SetBytes(root, key, name, type, text + std::string(1, '\0'));
}

std::string Hives() {
  std::string out;
  for (const char* hive : {"HKCR", "HKCU", "HKLM", "HKU"}) {
    // A hive file that does not exist reads as empty and leaves just its label.
    std::ifstream in(win32::HomeFolder() + "/" + hive + ".reg", std::ios::binary);
    out += std::string(hive) + ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
  }
  return out;
}

Installation::Installation(const std::string& where, Options options) : root(where) {
  // A fresh registry, Windows folder and desktop in this process's home.
  const std::string home = win32::HomeFolder();
  // The home outlives each installation, so leftovers of the previous one are wiped here, under
  // either Windows folder name. Two objects in one process therefore share a registry, and the
  // later one resets it for both.
  for (const char* name : {"HKCR.reg", "HKCU.reg", "HKLM.reg", "HKU.reg", "WINDOWS", "WINNT", "Desktop"})
    fs::remove_all(home + "/" + name);
  win32::ClearRecordedRestartCalls();

  const bool nine9x = nine();
  Spit(root + "/keep.txt", "the walk up stops here");
  program = root + "/Korvane/Stavemark";
  working = root + "/Korvane/Work";
  temporary = working + "/~Temp";
  recorder = root + "/Korvane/CDRecord";
  for (const char* name : {"stvmark.exe", "stvkit.exe", "uninstall.ico", "readme.txt", "stvshell.dll",
                           "stvattach.dll", "pellow.vkz"})
    Spit(program + "/" + name, std::string("program file ") + name);
  // snapshotInf() and mountInf() name the "del" files of these lists, so the names must stay in
  // step.
  std::vector<std::string> infs =
      nine9x ? std::vector<std::string>{"fryzomgr_9x.inf", "fryzomgr_9xdel.inf", "stvattach_9x.inf",
                                        "stvattach_9xdel.inf"}
             : std::vector<std::string>{"fryzomgr_2k.inf", "fryzomgr_nt2kdel.inf", "stvattach_2k.inf",
                                        "stvattach_nt2kdel.inf"};
  for (const std::string& name : infs) Spit(working + "/" + name, "inf " + name);
  Spit(temporary + "/build.tmp", "scratch");
  for (const char* name : {"cdrecord.exe", "readcd.exe", "cygwin1.dll"})
    Spit(recorder + "/" + name, std::string("recorder file ") + name);

  char buffer[MAX_PATH];
  // The folders are asked for through the Windows calls and mapped back to host paths, so they
  // follow the current profile.
  UINT n = GetSystemDirectoryA(buffer, MAX_PATH);
  EXPECT_GT(n, 0u);
  win32::MappedPath mapped;
  EXPECT_TRUE(win32::MapPath(win32::AnsiToWide(buffer), &mapped));
  system = mapped.host;
  n = GetWindowsDirectoryA(buffer, MAX_PATH);
  EXPECT_TRUE(win32::MapPath(win32::AnsiToWide(buffer), &mapped));
  windows = mapped.host;
  desktop = home + "/Desktop";
  backupTool = windows + "/ntbackup.exe";
  Spit(backupTool, "the backup tool of Windows");
  Spit(system + "/fryzo.dll", "snapshot library");
  // Must come after `system` is set, because setupLibraries() builds its paths from it.
  for (const std::string& library : setupLibraries()) Spit(library, "setup library");
  if (nine9x) Spit(system + "/iosubsys/fryzomgr.vxd", "snapshot filter");
  Spit(desktop + "/Korvane Stavemark.lnk", "shortcut");
  Spit(desktop + "/Notes.lnk", "the user's own shortcut");

  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(working));
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", Win(program));
  SetString(HKEY_LOCAL_MACHINE, kSettingsKey, "WorkDirectory", Win(root));
  // RegDeleteKey refuses a key with subkeys on the NT family but not on Windows 9x, so this one
  // decides whether the Settings key can go.
  if (options.settingsSubkey) SetString(HKEY_LOCAL_MACHINE, std::string(kSettingsKey) + "\\FileHistory", "0", "x.vkz");
  SetString(HKEY_LOCAL_MACHINE, kCdRecordKey, "", Win(recorder));
  std::vector<std::string> shared = {kCdRecordKey, kFryzoKey};
  if (nine9x) shared.push_back(kFryzomgrKey);
  // Each product registers as a value of its own under a shared key; a second value is what marks
  // the component as still needed.
  for (const std::string& key : shared) {
    SetString(HKEY_LOCAL_MACHINE, key, "Stavemark", "1");
    if (options.otherProduct) SetString(HKEY_LOCAL_MACHINE, key, "Tallowin", "1");
  }
  SetString(HKEY_CURRENT_USER, kBackupKey, "MyComputerBackupPath", Win(backupTool));
  SetString(HKEY_LOCAL_MACHINE, kPerHardwareIdKey, "Service", "korvvbus");
  // The length is given because the list holds NULs: 8 + 9 + 10 bytes for the three terminated
  // names and 1 to end the list make 28. Without it the string would stop after "PartMgr".
  SetBytes(HKEY_LOCAL_MACHINE, kVolumeClass, "UpperFilters", REG_MULTI_SZ,
           std::string("PartMgr\0FRYZOMGR\0StvAttach\0\0", 28));
  SetBytes(HKEY_LOCAL_MACHINE, kDiskClass, "UpperFilters", REG_MULTI_SZ, std::string("PartMgr\0FRYZOMGR\0\0", 18));
}

bool Installation::nine() const { return win32::IsWin9x(); }

std::vector<std::string> Installation::setupLibraries() const {
  if (nine()) return {system + "/instlib9x.dll", system + "/instlib16.dll"};
  return {system + "/instlibnt.dll"};
}

namespace {
std::string InfPath(const std::string& folder, const char* name, bool nine) {
  std::string path = Win(folder) + "\\" + name;
  if (!nine) return path;
  char shortPath[MAX_PATH];
  // The short name can be asked only of an existing file, so callers take the inf path before the
  // uninstaller runs.
  DWORD n = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
  EXPECT_GT(n, 0u) << path;
  return std::string(shortPath, n);
}
}  // namespace

std::string Installation::snapshotInf() const {
  return InfPath(working, nine() ? "fryzomgr_9xdel.inf" : "fryzomgr_nt2kdel.inf", nine());
}

std::string Installation::mountInf() const {
  return InfPath(working, nine() ? "stvattach_9xdel.inf" : "stvattach_nt2kdel.inf", nine());
}

void LoadBuilderCatalogue() {
  // Static, because programCatalog is a bare pointer into it and must stay valid after this
  // function returns.
  static std::unique_ptr<MessageCatalog> catalogue;
  if (catalogue) return;
  std::u16string path = win32::HostToWindows(STV_KIT_RESOURCES);
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(path.c_str()));
  ASSERT_TRUE(folder) << STV_KIT_RESOURCES;
  std::unique_ptr<ri_file> file(folder->open_read(u"stvkit.msg"));
  catalogue = std::make_unique<MessageCatalog>("stvkit.msg", 1483);
  ASSERT_TRUE(file && MessageCatalog::read(*catalogue, file.get()));
  programCatalog = catalogue.get();
}

std::vector<std::string> UninstallDriverCalls() {
  std::vector<std::string> out;
  for (const std::string& line : win32::RecordedRestartCalls())
    if (line.rfind("UninstallDriver ", 0) == 0) out.push_back(line);
  return out;
}

// The lock is taken in a child because fcntl locks never conflict within one process. The child
// sends one byte once it holds the lock, so the constructor returns only when the file is really
// held.
HeldFile::HeldFile(const std::string& path, bool exclusive) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // Opened for writing too, since a write lock needs a writable descriptor. The zeroed start and
    // length below cover the whole file.
    int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    // _exit skips the exit handlers and buffered output inherited from the test process.
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  // The parent drops its write end before reading; otherwise a child that died early would give no
  // end of file and the read would wait forever.
  close(ready[1]);
  char c = 0;
  bool held = pid_ > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!held) throw std::runtime_error("the holder of " + path + " did not start");
}

HeldFile::~HeldFile() {
  // kill with -1 would signal every process it may reach, and with 0 the whole process group.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Waiting reaps the child and ensures that its lock is gone when the destructor returns.
  waitpid(pid_, &status, 0);
}

}  // namespace uninstalltest
