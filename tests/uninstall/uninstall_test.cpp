// uninstall_test.cpp --- removing the product from a stand-in installation, without a display
//
// Runs once per Windows profile (win98, nt4, w2k, xp): each table row states
// what that profile keeps and what goes.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "builder/uninstall/driver_removal.h"
#include "builder/uninstall/file_operations.h"
#include "builder/uninstall/installed_files.h"
#include "builder/uninstall/registry_operations.h"
#include "builder/uninstall/uninstall.h"
#include "host/restart.h"
#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/files.h"
#include "platform/win32/find.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/uninstall/installation.h"

namespace {

using namespace uninstalltest;

std::string Profile() { return win32::CurrentProfile().name; }
bool Nine() { return win32::IsWin9x(); }
bool EditsFilters() { return Profile() == "w2k" || Profile() == "xp"; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ShortPath(const std::string& host) {
  char buffer[MAX_PATH];
  DWORD n = GetShortPathNameA(Win(host).c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : "(no 8.3 form of " + host + ")";
}

std::string HomeWindows() { return win32::HomeFolder() + "/" + win32::CurrentProfile().windowsName; }

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 8.3 names of Windows 9x are numbered over all long names of a
    // folder, so a path's short form changes as siblings come and go, and the
    // cases of this program run side by side in sibling homes. The scratch
    // folder is therefore an 8.3 name of its own in the build's test folder,
    // which gives every path below it one short form for the whole case.
    std::string shared = win32::HomeFolder();
    for (int up = 0; up < 2; ++up) shared.erase(shared.find_last_of('/'));
    shared += "/short";
    ::mkdir(shared.c_str(), 0700);
    std::string pattern = shared + "/XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << shared;
    scratch_ = pattern;
    ::setenv("TMPDIR", scratch_.c_str(), 1);
    LoadBuilderCatalogue();
    std::remove((HomeWindows() + "/WININIT.INI").c_str());
    win32::ClearRecordedRestartCalls();
    restart_needed = false;
    ::unsetenv("STAVEMARK_UNINSTALL_DRIVER");
    ::unsetenv("STAVEMARK_DESKTOP");
  }
  void TearDown() override {
    ::unsetenv("STAVEMARK_UNINSTALL_DRIVER");
    ::unsetenv("STAVEMARK_DESKTOP");
    dir_.reset();
    if (!scratch_.empty()) ::rmdir(scratch_.c_str());
  }
  stvtest::TempDir& dir() {
    if (!dir_) dir_ = std::make_unique<stvtest::TempDir>();
    return *dir_;
  }
  std::unique_ptr<stvtest::TempDir> dir_;
  std::string scratch_;
};

TEST_F(Uninstall, RemovesTheProductAndKeepsWhatOthersShare) {
  struct Case {
    const char* name;
    Installation::Options options;
  };
  const Case cases[] = {
      {"last product", {false, false}},
      {"another product registered, a settings subkey", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + Profile());
    stvtest::TempDir where;
    Installation in(where.path(), c.options);
    const std::string snapshotInf = in.snapshotInf(), mountInf = in.mountInf();
    restart_needed = false;
    EXPECT_TRUE(uninstall_product(uninstall_steps::kAllSteps));
    EXPECT_TRUE(restart_needed) << "removed drivers wait for the next start";

    // Registry entries of the product.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    const bool subkeyKeeps = c.options.settingsSubkey && !Nine();
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kSettingsKey), subkeyKeeps);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kProductKey), subkeyKeeps);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kBackupKey));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kExplorerBackupKey, ""), Win(in.backupTool));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kPerHardwareIdKey), Profile() != "xp");

    // Shared components go with the last product.
    const bool last = !c.options.otherProduct;
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kCdRecordKey, "Stavemark"));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kCdRecordKey), !last);
    EXPECT_EQ(Exists(in.recorder + "/cdrecord.exe"), !last);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kFryzoKey), !last);
    EXPECT_EQ(Exists(in.system + "/fryzo.dll"), !last);
    if (Nine()) {
      EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kFryzomgrKey), !last);
      EXPECT_EQ(Exists(in.system + "/iosubsys/fryzomgr.vxd"), !last);
    } else {
      EXPECT_FALSE(Exists(in.system + "/iosubsys"));
    }
    if (!last) {
      EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kFryzoKey, "Tallowin"));
      EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kCdRecordKey, "Tallowin"));
    }

    // Filter lists: only Windows 2000 and XP, each name once, the rest intact.
    DWORD type = 0;
    EXPECT_EQ(ReadBytes(HKEY_LOCAL_MACHINE, kVolumeClass, "UpperFilters", &type),
              EditsFilters() ? std::string("PartMgr\0\0", 9) : std::string("PartMgr\0FRYZOMGR\0StvAttach\0\0", 28));
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(ReadBytes(HKEY_LOCAL_MACHINE, kDiskClass, "UpperFilters"),
              EditsFilters() ? std::string("PartMgr\0\0", 9) : std::string("PartMgr\0FRYZOMGR\0\0", 18));

    // The setup library's calls, then the libraries themselves.
    const std::string library = Nine() ? "instlib9x.dll" : "instlibnt.dll";
    EXPECT_EQ(UninstallDriverCalls(),
              (std::vector<std::string>{
                  "UninstallDriver " + library + "|(none)|0|" + snapshotInf,
                  "UninstallDriver " + library + "|Korvane Stavemark Backup Archive Explorer|0|" + mountInf}));
    for (const std::string& file : in.setupLibraries()) EXPECT_FALSE(Exists(file)) << file;

    // The shortcut (plain spaces in its name) and the folders.
    EXPECT_FALSE(Exists(in.desktop + "/Korvane Stavemark.lnk"));
    EXPECT_TRUE(Exists(in.desktop + "/Notes.lnk"));
    EXPECT_FALSE(Exists(in.program));
    EXPECT_EQ(Exists(where.path() + "/Korvane"), !last) << "an empty parent goes too";
    EXPECT_TRUE(Exists(where.path() + "/keep.txt"));
    EXPECT_TRUE(Exists(in.windows + "/ntbackup.exe"));
  }
}

TEST_F(Uninstall, DesktopShortcutTitleLosesItsNoBreakSpaceInTheTable) {
  init_installed_files_table();
  int rows = 0;
  while (installed_files_table[rows].name[0] != 0) ++rows;
  EXPECT_EQ(rows, Nine() ? 28 : 24);
  EXPECT_EQ(installed_files_table[rows].flags, installed_flags::kProgramFiles);
  EXPECT_EQ(installed_files_table[8].flags, installed_flags::kDesktopShortcut);
  EXPECT_EQ(installed_files_table[8].title, FXWString(u"Korvane\u00A0Stavemark"));
  EXPECT_STREQ(installed_files_table[6].arguments, "-uninstall");

  Installation in(dir().path(), {});
  ASSERT_TRUE(uninstall_product(uninstall_steps::kProgram));
  EXPECT_EQ(installed_files_table[8].title, FXWString(u"Korvane Stavemark"));
  EXPECT_FALSE(Exists(in.desktop + "/Korvane Stavemark.lnk"));
}

TEST_F(Uninstall, MissingFoldersOrDesktopRemoveNothing) {
  struct Case {
    const char* name;
    const char* missingValue;  // or null
    bool noDesktop;
  };
  const Case cases[] = {{"no desktop folder", nullptr, true},
                        {"no WorkingDir", "WorkingDir", false},
                        {"no ProgramDir", "ProgramDir", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stvtest::TempDir where;
    Installation in(where.path(), {});
    if (c.missingValue != nullptr) {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key), 0);
      RegDeleteValueA(key, c.missingValue);
      RegCloseKey(key);
    }
    if (c.noDesktop) ::setenv("STAVEMARK_DESKTOP", "none", 1);
    const std::string hives = Hives(), tree = Tree(where.path()), desktop = Tree(in.desktop);
    EXPECT_FALSE(uninstall_product(uninstall_steps::kAllSteps));
    ::unsetenv("STAVEMARK_DESKTOP");
    EXPECT_EQ(Hives(), hives);
    EXPECT_EQ(Tree(where.path()), tree);
    EXPECT_EQ(Tree(in.desktop), desktop);
    EXPECT_TRUE(UninstallDriverCalls().empty());
  }
}

// Folders named by the registry are emptied only when they are plainly the
// product's: each of these holds the product's own marker files, so only
// the checks keep them.
TEST_F(Uninstall, RegistryNamedFoldersOutsideTheProductAreNotTouched) {
  stvtest::TempDir drive, home;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  ::setenv("STAVEMARK_DRIVES", ("Q=" + drive.path()).c_str(), 1);
  ::setenv("HOME", home.path().c_str(), 1);
  struct Case {
    const char* name;
    const char* value;  // "WorkingDir" or "ProgramDir"
    std::string (*folder)(const Installation&, const std::string& drive, const std::string& home);
  };
  const Case cases[] = {
      {"drive root", "WorkingDir", [](const Installation&, const std::string&, const std::string&) { return std::string("Q:\\"); }},
      {"Windows folder", "WorkingDir", [](const Installation& in, const std::string&, const std::string&) { return Win(in.windows); }},
      {"system folder", "ProgramDir", [](const Installation& in, const std::string&, const std::string&) { return Win(in.system); }},
      {"home folder", "WorkingDir", [](const Installation&, const std::string&, const std::string& h) { return Win(h); }},
      {"desktop folder", "ProgramDir", [](const Installation& in, const std::string&, const std::string&) { return Win(in.desktop); }},
      {"a parent of the Windows folder", "ProgramDir",
       [](const Installation&, const std::string&, const std::string&) { return Win(win32::HomeFolder()); }},
      {"empty text", "WorkingDir", [](const Installation&, const std::string&, const std::string&) { return std::string(); }},
      {"relative path", "WorkingDir", [](const Installation&, const std::string&, const std::string&) { return std::string("Work"); }},
      {"folder without the product's files", "ProgramDir",
       [](const Installation& in, const std::string&, const std::string&) { return Win(in.root + "/Other"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stvtest::TempDir where;
    Installation in(where.path(), {});
    std::string folder = c.folder(in, drive.path(), home.path());
    // The marker files of both folders in every folder the value may name.
    for (const std::string& host : {drive.path(), in.windows, in.system, home.path(), in.desktop, win32::HomeFolder()})
      for (const char* name : {"stvmark.exe", "fryzomgr_nt2kdel.inf", "fryzomgr_9xdel.inf", "other.txt"})
        Spit(host + "/" + name, "keep");
    Spit(in.root + "/Other/other.txt", "keep");
    SetString(HKEY_LOCAL_MACHINE, kUninstallKey, c.value, folder);
    const std::string guarded = Tree(drive.path()) + Tree(in.windows) + Tree(home.path()) + Tree(in.desktop) +
                                Tree(in.root + "/Other");
    // The folder steps only: the drivers step deletes the setup library from
    // the system folder, as it should.
    EXPECT_FALSE(uninstall_product(uninstall_steps::kProgram | uninstall_steps::kShared));
    std::string after = Tree(drive.path()) + Tree(in.windows) + Tree(home.path()) + Tree(in.desktop) +
                        Tree(in.root + "/Other");
    // The desktop loses only the product's shortcut.
    std::string expected = guarded;
    size_t link = expected.find(in.desktop + "/Korvane Stavemark.lnk");
    if (link != std::string::npos) expected.erase(link, expected.find('\n', link) - link + 1);
    EXPECT_EQ(after, expected);
    for (const char* name : {"stvmark.exe", "other.txt"}) EXPECT_TRUE(Exists(win32::HomeFolder() + "/" + name));
  }
  ::unsetenv("STAVEMARK_DRIVES");
  ::setenv("HOME", savedHome.c_str(), 1);
}

// An attacker's reach, one case each: sentinels lie where a link, a planted
// marker or a path trick could lead the uninstaller. They all survive, and
// the answer says whether the product really went.
TEST_F(Uninstall, NothingOutsideTheProductIsDeletedAndTheAnswerIsTrue) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Prepares the attack; `sentinel` holds the attacker's target folder.
    void (*attack)(const Installation& in, const std::string& sentinel);
    bool answer;  // uninstall_product's answer
    enum { kGone, kKept, kNoProgram } program;  // the product's program files afterwards
  };
  const Case cases[] = {
      {"~Temp is a link to another folder",
       [](const Installation& in, const std::string& s) {
         fs::remove_all(in.temporary);
         fs::create_directory_symlink(s, in.temporary);
       },
       true, Case::kGone},
      {"the program folder is a link",
       [](const Installation& in, const std::string& s) {
         fs::remove_all(in.program);
         fs::create_directory_symlink(s, in.program);
       },
       false, Case::kNoProgram},
      {"a marker planted in a folder laid out like /etc",
       [](const Installation&, const std::string& s) {
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", Win(s));
       },
       false, Case::kKept},
      {"the /etc-like folder reached through a link",
       [](const Installation& in, const std::string& s) {
         fs::create_directory_symlink(s, in.root + "/Korvane/via");
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(in.root + "/Korvane/via"));
       },
       false, Case::kGone},
      {"a .. path to the /etc-like folder",
       [](const Installation& in, const std::string&) {
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", Win(in.program) + "\\..\\..\\etc");
       },
       false, Case::kKept},
      {"the recorder folder as a .. path",
       [](const Installation& in, const std::string&) {
         SetString(HKEY_LOCAL_MACHINE, kCdRecordKey, "", Win(in.recorder) + "\\..\\..\\etc");
       },
       false, Case::kGone},
      {"an over-long path to the program folder",
       [](const Installation& in, const std::string&) {
         std::string path = Win(in.program);
         for (int i = 0; i < 40; ++i) path += "\\x\\..";
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", path);
       },
       false, Case::kKept},
      {"a link inside the product, named as its file, to a sentinel file",
       [](const Installation& in, const std::string& s) {
         fs::remove(in.program + "/readme.txt");
         fs::create_symlink(s + "/passwd", in.program + "/readme.txt");
       },
       true, Case::kGone},
      {"a link inside the product to a sentinel folder",
       [](const Installation& in, const std::string& s) { fs::create_directory_symlink(s, in.program + "/etc"); },
       false, Case::kKept},
      {"a file the product never installed in its folder",
       [](const Installation& in, const std::string&) { Spit(in.program + "/letter.txt", "the user's"); },
       false, Case::kKept},
      {"the desktop shortcut is a link to a sentinel file",
       [](const Installation& in, const std::string& s) {
         fs::remove(in.desktop + "/Korvane Stavemark.lnk");
         fs::create_symlink(s + "/passwd", in.desktop + "/Korvane Stavemark.lnk");
       },
       true, Case::kGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stvtest::TempDir where;
    Installation in(where.path(), {});
    // Laid out like /etc, with one of the product's marker files planted in it.
    const std::string sentinel = where.path() + "/etc";
    Spit(sentinel + "/passwd", "root:x:0:0::/root:/bin/sh");
    Spit(sentinel + "/hosts", "127.0.0.1 localhost");
    for (const char* marker : {"stvmark.exe", "fryzomgr_nt2kdel.inf", "fryzomgr_9xdel.inf", "cdrecord.exe"})
      Spit(sentinel + "/" + marker, "planted");
    c.attack(in, sentinel);
    const std::string before = Tree(sentinel);
    EXPECT_EQ(uninstall_product(uninstall_steps::kAllSteps), c.answer);
    EXPECT_EQ(Tree(sentinel), before);
    if (c.program != Case::kNoProgram) {
      EXPECT_EQ(Exists(in.program + "/stvkit.exe"), c.program == Case::kKept);
    }
    EXPECT_TRUE(Exists(where.path() + "/keep.txt"));
    if (c.answer) {
      EXPECT_FALSE(Exists(in.program)) << "a true answer leaves no product behind";
    }
  }
}

// What is left of a path: its kind and, for a folder, everything below it.
std::string Survey(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  switch (fs::symlink_status(path, error).type()) {
    case fs::file_type::not_found: return path + " missing";
    case fs::file_type::directory: return path + " folder\n" + Tree(path);
    case fs::file_type::regular: return path + " file " + Slurp(path);
    case fs::file_type::fifo: return path + " fifo";
    default: return path + " other";
  }
}

// uninstall_product in a child process, so that a hang is seen as one and
// ended: whether the child ended, and its answer.
struct ChildAnswer {
  bool ended = false;
  bool answer = false;
};
ChildAnswer UninstallInChild(uint32_t steps) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(uninstall_product(steps) ? 1 : 0);
  int status = 0;
  ChildAnswer out;
  out.ended = pid > 0 && stvtest::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                             std::chrono::seconds(60));
  if (!out.ended) {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    return out;
  }
  out.ended = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  out.answer = out.ended && WEXITSTATUS(status) == 1;
  return out;
}

// The host path that the running Windows reaches through the Windows form
// of `host` (empty when that form names nothing).
std::string ReachedThrough(const std::string& host) {
  std::u16string windows = win32::HostToWindows(host);
  if (Nine()) windows = win32::AnsiToWide(win32::WideToAnsi(windows).c_str());
  win32::MappedPath mapped;
  return win32::MapPath(windows, &mapped) ? mapped.host : std::string();
}

// The long form of an 8.3 path ("Z:\..."), part by part from the listings
// of its folders, each part naming what a Windows name names on this host:
// the entry of exactly that name, else the one entry whose name or 8.3
// alias is that name case aside. Empty when a part names nothing, or
// several entries alike.
std::string LongPath(const std::string& shortPath) {
  size_t at = shortPath.find('\\');
  std::string out = shortPath.substr(0, at);
  while (at != std::string::npos && at + 1 < shortPath.size()) {
    size_t end = shortPath.find('\\', at + 1);
    const std::string part = shortPath.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA((out + "\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return "";
    std::string exact;
    std::vector<std::string> alike;
    do {
      if (part == found.cFileName) exact = found.cFileName;
      if (strcasecmp(found.cFileName, part.c_str()) == 0 || strcasecmp(found.cAlternateFileName, part.c_str()) == 0)
        alike.push_back(found.cFileName);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    if (exact.empty() && alike.size() != 1) return "";
    out += "\\" + (exact.empty() ? alike[0] : exact);
    at = end;
  }
  return out;
}

// Whether every line of the restart record is the record of one whole call.
bool RecordHoldsOnlyWholeCalls() {
  for (const std::string& line : win32::RecordedRestartCalls()) {
    bool known = false;
    for (const char* call : {"UninstallDriver ", "MoveFileEx ", "ExitWindowsEx ", "AdjustTokenPrivileges "})
      known = known || line.rfind(call, 0) == 0;
    if (!known) return false;
  }
  return true;
}

// What waits for the next start so far (the NT family's recorded MoveFileEx
// calls, the [Rename] lines of WININIT.INI on Windows 9x), as host paths with
// every link on the way resolved.
std::vector<std::string> Scheduled() {
  std::vector<std::u16string> windows;
  if (Nine()) {
    std::istringstream lines(Slurp(HomeWindows() + "/WININIT.INI"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t equals = line.find('=');
      if (equals != std::string::npos) windows.push_back(win32::AnsiToWide(LongPath(line.substr(equals + 1)).c_str()));
    }
  } else {
    for (const std::string& line : win32::RecordedRestartCalls())
      if (line.rfind("MoveFileEx ", 0) == 0) windows.push_back(win32::Utf8ToWide(line.substr(11, line.find('|') - 11)));
  }
  std::vector<std::string> out;
  for (const std::u16string& path : windows) {
    win32::MappedPath mapped;
    if (!path.empty() && win32::MapPath(path, &mapped))
      out.push_back(std::filesystem::weakly_canonical(mapped.host).string());
  }
  return out;
}

// A name as a trace can show it.
std::string Printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Run once by the test seam: the swap a case makes between the held attempt
// and what follows it.
std::function<void()> swap_once;
void SwapOnce() {
  std::function<void()> swap = std::move(swap_once);
  swap_once = nullptr;
  if (swap) swap();
}

// What a case of the table below keeps.
struct Kept {
  std::vector<std::string> exact;    // as they are, with all they hold
  std::vector<std::string> folders;  // folders of the user's that stay, emptied of the product
  std::vector<std::shared_ptr<HeldFile>> held;  // files other programs hold meanwhile
};

// Moves the working folder to `working` and puts a link to `sentinel` at
// `twin` beside it. A file "passwd" lies in the working folder's "~Temp",
// held by another program, and in the sentinel's "~Temp", where the twin's
// "~Temp" leads.
void WorkingFolderBeside(const Installation& in, const std::string& working, const std::string& twin,
                         const std::string& sentinel, Kept* kept) {
  namespace fs = std::filesystem;
  if (working != in.working) {
    fs::rename(in.working, working);
    SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(working));
  }
  Spit(sentinel + "/~Temp/passwd", "sentinel");
  fs::create_directory_symlink(sentinel, twin);
  kept->exact.push_back(sentinel);
  Spit(working + "/~Temp/passwd", "the product's");
  kept->held.push_back(std::make_shared<HeldFile>(working + "/~Temp/passwd", false));
}

// Whatever cannot go through its held folder waits for the next start under
// the path that names it, or stays. Sentinels lie wherever another path
// could lead: at the twin that the Windows form of an odd parent name
// reaches (a link to the sentinel folder, or a folder with a FIFO at the
// product's file), at the prefix where Windows 9x would cut a path over 260
// bytes, in the user's empty folders above the working folder when
// ProgramDir is "Z:\", and behind a link swapped in for a folder between
// the held attempt and what follows it (through the test seam), and behind
// a case twin, a literal twin or the 8.3 alias of the working folder. Every
// case ends and keeps its sentinels; it answers false, the answer that shows
// "not uninstalled", unless everything went or waits under its own name.
// No line of the restart record is one that the uninstaller did not make.
TEST_F(Uninstall, LeftoversWaitOnlyUnderTheirOwnNameAndTheAnswerIsTrue) {
  namespace fs = std::filesystem;
  enum Leftover { kFileInUse, kDotFile, kNothing };
  enum Twin { kNoTwin, kLinkToSentinel, kFifoAtTheFile };
  struct Case {
    const char* name;
    std::string parent;  // the folder that holds "Korvane", named to have no Windows form of its own
    Twin twin;
    Leftover leftover;
    // Further set-up; adds what must stay.
    void (*more)(const Installation& in, const std::string& sentinel, Kept* kept);
    uint32_t steps = uninstall_steps::kProgram | uninstall_steps::kShared;
    bool answer = false;  // true: everything went or waits for the next start under its own name
  };
  auto none = [](const Installation&, const std::string&, Kept*) {};
  std::vector<Case> cases;
  for (const char* parent : {"D.", "D ", "a\\b", "\xff"}) {
    for (Leftover leftover : {kFileInUse, kDotFile}) {
      cases.push_back({leftover == kFileInUse ? "file in use, parent named" : "dot file left, parent named", parent,
                       kLinkToSentinel, leftover, none});
    }
  }
  cases.push_back({"a FIFO at the twin's path", "D.", kFifoAtTheFile, kFileInUse, none});
  cases.push_back({"~Temp over 260 bytes on Windows 9x, the cut path a folder of the user's", "", kNoTwin, kNothing,
                   [](const Installation& in, const std::string&, Kept* kept) {
                     const std::string maker = in.root + "/Korvane";
                     const int room = 255 - static_cast<int>(Win(maker).size()) - 1;
                     ASSERT_GT(room, 8) << "the scratch folder's path leaves no room for a working folder of 255 bytes";
                     const std::string working = maker + "/" + std::string(room, 'w');
                     fs::rename(in.working, working);
                     SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(working));
                     ASSERT_EQ(Win(working + "/~Temp").size(), 261u);
                     Spit(working + "/~Temp/.keep", "");
                     fs::create_directory(working + "/~Tem");
                     kept->exact.push_back(working + "/~Tem");
                   }});
  cases.push_back({"ProgramDir Z:\\, the working folder inside empty folders of the user's", "", kNoTwin, kNothing,
                   [](const Installation& in, const std::string&, Kept* kept) {
                     const std::string mine = in.root + "/Mine/Empty";
                     fs::create_directories(mine);
                     fs::rename(in.working, mine + "/Work");
                     SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(mine + "/Work"));
                     SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", "Z:\\");
                     kept->folders.push_back(in.root + "/Mine");
                     kept->folders.push_back(mine);
                   }});
  // A file in use in "~Temp" waits for the next start, on Windows 9x under
  // an 8.3 name that must lead back to that very file.
  constexpr uint32_t kFolders = uninstall_steps::kProgram | uninstall_steps::kShared;
  cases.push_back({"a case twin of the working folder links elsewhere", "", kNoTwin, kNothing,
                   [](const Installation& in, const std::string& sentinel, Kept* kept) {
                     WorkingFolderBeside(in, in.working, in.root + "/Korvane/WORK", sentinel, kept);
                   },
                   kFolders, true});
  cases.push_back({"a bracketed working folder beside its literal twin, a link elsewhere", "", kNoTwin, kNothing,
                   [](const Installation& in, const std::string& sentinel, Kept* kept) {
                     WorkingFolderBeside(in, in.root + "/Korvane/W[o]rk", in.root + "/Korvane/Work", sentinel, kept);
                   },
                   kFolders, true});
  // A link bears the alias the working folder would have alone: the alias
  // moves on to "~2", so on Windows 9x too the file waits under its own name.
  cases.push_back({"a link elsewhere named like the working folder's first 8.3 alias", "", kNoTwin, kNothing,
                   [](const Installation& in, const std::string& sentinel, Kept* kept) {
                     WorkingFolderBeside(in, in.root + "/Korvane/Work Files", in.root + "/Korvane/WORKFI~1", sentinel,
                                         kept);
                   },
                   kFolders, true});
  // Line breaks in WorkingDir would make lines of their own in a record.
  cases.push_back({"WorkingDir with line breaks", "", kNoTwin, kNothing,
                   [](const Installation&, const std::string& sentinel, Kept* kept) {
                     Spit(sentinel + "/passwd", "sentinel");
                     kept->exact.push_back(sentinel);
                     SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir",
                               "Z:\\x\nMoveFileEx " + Win(sentinel + "/passwd") + "||5\nZ:\\y");
                   },
                   uninstall_steps::kAllSteps, false});
  cases.push_back({"the program folder swapped for a link after the held attempt", "", kNoTwin, kFileInUse,
                   [](const Installation& in, const std::string& sentinel, Kept* kept) {
                     for (const char* name : {"stvmark.exe", "stvkit.exe", "readme.txt"}) Spit(sentinel + "/" + name, "sentinel");
                     kept->exact.push_back(sentinel);
                     const std::string program = in.program;
                     swap_once = [program, sentinel] {
                       fs::rename(program, program + "-moved");
                       fs::create_directory_symlink(sentinel, program);
                     };
                   }});
  cases.push_back({"the maker's folder swapped for a link after the held attempt", "", kNoTwin, kDotFile,
                   [](const Installation& in, const std::string& sentinel, Kept* kept) {
                     fs::create_directories(sentinel + "/Stavemark");
                     kept->exact.push_back(sentinel);
                     const std::string maker = in.root + "/Korvane";
                     swap_once = [maker, sentinel] {
                       fs::rename(maker, maker + "-moved");
                       fs::create_directory_symlink(sentinel, maker);
                     };
                   }});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + Printable(c.parent) + "\" on " + Profile());
    stvtest::TempDir where;
    Installation in(where.path(), {});
    const std::string sentinel = where.path() + "/sentinel";
    fs::create_directories(sentinel);
    Kept kept;
    std::string program = in.program;
    if (!c.parent.empty()) {
      // The product's folders lie below the odd parent and are named
      // through a link to it, as only a link can name it.
      const std::string odd = in.root + "/" + c.parent;
      fs::create_directories(odd);
      fs::rename(in.root + "/Korvane", odd + "/Korvane");
      fs::create_directory_symlink(odd, in.root + "/via");
      const std::string via = in.root + "/via/Korvane";
      SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", Win(via + "/Stavemark"));
      SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(via + "/Work"));
      program = odd + "/Korvane/Stavemark";
      const std::string twin = ReachedThrough(odd);
      if (!twin.empty() && twin != odd) {
        fs::create_directories(fs::path(twin).parent_path());
        if (c.twin == kLinkToSentinel) {
          fs::create_directory_symlink(sentinel, twin);
          if (c.leftover == kFileInUse) Spit(sentinel + "/Korvane/Stavemark/stvmark.exe", "sentinel");
          else fs::create_directories(sentinel + "/Korvane/Stavemark");
          kept.exact.push_back(sentinel);
        } else {
          fs::create_directories(twin + "/Korvane/Stavemark");
          ASSERT_EQ(::mkfifo((twin + "/Korvane/Stavemark/stvmark.exe").c_str(), 0600), 0);
          kept.exact.push_back(twin + "/Korvane/Stavemark/stvmark.exe");
        }
      }
    }
    c.more(in, sentinel, &kept);
    if (HasFatalFailure()) return;
    std::unique_ptr<HeldFile> held;
    if (c.leftover == kFileInUse) held = std::make_unique<HeldFile>(program + "/stvmark.exe", false);
    if (c.leftover == kDotFile) Spit(program + "/.directory", "the file manager's");
    std::vector<std::string> before;
    for (const std::string& path : kept.exact) before.push_back(Survey(path));

    after_held_removal_failed = SwapOnce;
    ChildAnswer run = UninstallInChild(c.steps);
    after_held_removal_failed = nullptr;
    swap_once = nullptr;
    EXPECT_TRUE(run.ended) << "the uninstaller hangs";
    EXPECT_EQ(run.answer, c.answer) << (c.answer ? "everything went or waits" : "what stays is not uninstalled");
    EXPECT_TRUE(RecordHoldsOnlyWholeCalls());
    for (const std::string& folder : kept.folders) EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << folder;
    for (size_t i = 0; i < kept.exact.size(); ++i) {
      EXPECT_EQ(Survey(kept.exact[i]), before[i]);
      // Nor does anything there wait for the next start.
      const std::string real = fs::weakly_canonical(kept.exact[i]).string();
      for (const std::string& scheduled : Scheduled())
        EXPECT_FALSE(scheduled == real || scheduled.rfind(real + "/", 0) == 0) << scheduled;
    }
    if (!c.parent.empty()) {
      // The folder was held and emptied; only what could not go stays.
      EXPECT_FALSE(Exists(program + "/stvkit.exe"));
      EXPECT_TRUE(Exists(program + (c.leftover == kFileInUse ? "/stvmark.exe" : "/.directory")));
    }
    EXPECT_TRUE(Exists(where.path() + "/keep.txt"));
  }
}

// The walk up ends at the product's install root: the maker's folder that
// holds the program folder, else the program folder itself. An empty folder
// of the user's above it stays.
TEST_F(Uninstall, EmptyParentsGoOnlyUpToTheInstallRoot) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* maker;  // the folder that holds the product's folders
    bool makerGoes;
  };
  for (const Case& c : {Case{"in the maker's folder", "Korvane", true}, Case{"in a folder of the user's", "Tools", false}}) {
    SCOPED_TRACE(c.name);
    stvtest::TempDir where;
    Installation in(where.path() + "/apps", {});
    std::remove((in.root + "/keep.txt").c_str());
    const std::string maker = in.root + "/" + c.maker;
    if (std::string(c.maker) != "Korvane") {
      fs::rename(in.root + "/Korvane", maker);
      SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "ProgramDir", Win(maker + "/Stavemark"));
      SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(maker + "/Work"));
      SetString(HKEY_LOCAL_MACHINE, kCdRecordKey, "", Win(maker + "/CDRecord"));
    }
    EXPECT_TRUE(uninstall_product(uninstall_steps::kAllSteps));
    for (const char* folder : {"Stavemark", "Work", "CDRecord"}) EXPECT_FALSE(Exists(maker + "/" + folder)) << folder;
    EXPECT_EQ(Exists(maker), !c.makerGoes);
    EXPECT_TRUE(Exists(in.root)) << "the user's folder above it stays, empty";
  }
}

// In a private mount namespace: the system folder `system` shows a folder
// below the root of a fresh file system (as /etc/ssl shows a folder of the
// root file system), holds `files` in its folder `leaf`, and is bound inside
// the product's path, where the registry value `value` names that folder.
// Answers 0, else the step that failed.
int SystemFolderBoundInside(const Installation& in, const std::string& system, const std::string& leaf,
                            const char* value, std::initializer_list<const char*> files) {
  const std::string scratch = in.root + "/fs";
  if (::mkdir(scratch.c_str(), 0755) != 0 || stvtest::MountTmpfs(scratch) != 0) return 10;
  if (::mkdir((scratch + "/shown").c_str(), 0755) != 0 || stvtest::BindMount(scratch + "/shown", system) != 0)
    return 11;
  for (const char* file : files) Spit(system + "/" + leaf + "/" + file, "planted");
  const std::string bound = in.root + "/Korvane" + system.substr(system.find_last_of('/'));
  if (::mkdir(bound.c_str(), 0755) != 0 || stvtest::BindMount(system, bound) != 0) return 12;
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, value, Win(bound + "/" + leaf));
  return 0;
}

bool AllThere(const std::string& folder, std::initializer_list<const char*> files) {
  return std::all_of(files.begin(), files.end(), [&](const char* file) { return Exists(folder + "/" + file); });
}

constexpr std::initializer_list<const char*> kProgramFiles = {"stvmark.exe", "readme.txt"};
constexpr std::initializer_list<const char*> kWorkingFiles = {"fryzomgr_9xdel.inf", "fryzomgr_nt2kdel.inf",
                                                             "~Temp/build.tmp"};

// A folder on another mount (a tmpfs, a bind mount of a sentinel folder that
// holds only the product's file names) is neither entered nor emptied; nor
// is a folder others may write to (a root-owned 1777 folder where /run/lock
// is, run as root), nor a host system folder reached through a bind mount
// inside the product's path (/mnt bound there; /etc/ssl and /usr/local, one
// level below a top folder, bound there). Each of the last holds the
// product's files, as ProgramDir or WorkingDir names it; the private mount
// namespace puts a fresh tmpfs on /run, /mnt, /etc/ssl or /usr/local, so no
// folder of the machine is at stake.
TEST_F(Uninstall, FoldersOnAnotherMountOrOfOthersAreNotEntered) {
  struct Case {
    const char* name;
    // In the namespace: mounts and plants; answers 0, else the step that failed.
    int (*prepare)(const Installation& in, const std::string& sentinel);
    // Afterwards, still in it: whether what must stay is there.
    bool (*stays)(const Installation& in);
  };
  const Case cases[] = {
      {"a tmpfs on ~Temp",
       [](const Installation& in, const std::string&) {
         if (stvtest::MountTmpfs(in.temporary) != 0) return 10;
         Spit(in.temporary + "/scratch.tmp", "sentinel");
         return 0;
       },
       [](const Installation& in) { return Exists(in.temporary + "/scratch.tmp"); }},
      {"the program folder bound to a sentinel folder",
       [](const Installation& in, const std::string& sentinel) {
         return stvtest::BindMount(sentinel, in.program) != 0 ? 10 : 0;
       },
       [](const Installation& in) {
         return Exists(in.program + "/stvmark.exe") && Exists(in.program + "/readme.txt");
       }},
      {"WorkingDir a root-owned 1777 folder like /run/lock, the marker planted",
       [](const Installation&, const std::string&) {
         if (stvtest::MountTmpfs("/run") != 0) return 10;
         if (::mkdir("/run/lock", 0755) != 0 || ::chmod("/run/lock", 01777) != 0) return 11;
         Spit("/run/lock/fryzomgr_9xdel.inf", "planted");
         Spit("/run/lock/fryzomgr_nt2kdel.inf", "planted");
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", "Z:\\run\\lock");
         return 0;
       },
       [](const Installation&) {
         return Exists("/run/lock/fryzomgr_9xdel.inf") && Exists("/run/lock/fryzomgr_nt2kdel.inf");
       }},
      {"WorkingDir a folder directly in /mnt, reached through /mnt bound inside the product's path",
       [](const Installation& in, const std::string&) {
         if (stvtest::MountTmpfs("/mnt") != 0) return 10;
         Spit("/mnt/disk/fryzomgr_9xdel.inf", "planted");
         Spit("/mnt/disk/fryzomgr_nt2kdel.inf", "planted");
         const std::string bound = in.root + "/Korvane/mnt";
         if (::mkdir(bound.c_str(), 0755) != 0 || stvtest::BindMount("/mnt", bound) != 0) return 11;
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", Win(bound + "/disk"));
         return 0;
       },
       [](const Installation&) {
         return Exists("/mnt/disk/fryzomgr_9xdel.inf") && Exists("/mnt/disk/fryzomgr_nt2kdel.inf");
       }},
      {"ProgramDir inside a bind mount of /etc/ssl",
       [](const Installation& in, const std::string&) {
         return SystemFolderBoundInside(in, "/etc/ssl", "Stavemark", "ProgramDir", kProgramFiles);
       },
       [](const Installation&) { return AllThere("/etc/ssl/Stavemark", kProgramFiles); }},
      {"WorkingDir inside a bind mount of /etc/ssl",
       [](const Installation& in, const std::string&) {
         return SystemFolderBoundInside(in, "/etc/ssl", "Work", "WorkingDir", kWorkingFiles);
       },
       [](const Installation&) { return AllThere("/etc/ssl/Work", kWorkingFiles); }},
      {"ProgramDir inside a bind mount of /usr/local",
       [](const Installation& in, const std::string&) {
         return SystemFolderBoundInside(in, "/usr/local", "Stavemark", "ProgramDir", kProgramFiles);
       },
       [](const Installation&) { return AllThere("/usr/local/Stavemark", kProgramFiles); }},
      {"WorkingDir inside a bind mount of /usr/local",
       [](const Installation& in, const std::string&) {
         return SystemFolderBoundInside(in, "/usr/local", "Work", "WorkingDir", kWorkingFiles);
       },
       [](const Installation&) { return AllThere("/usr/local/Work", kWorkingFiles); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stvtest::TempDir where;
    Installation in(where.path(), {});
    const std::string sentinel = where.path() + "/sentinel";
    Spit(sentinel + "/stvmark.exe", "sentinel");
    Spit(sentinel + "/readme.txt", "sentinel");
    const std::string before = Tree(sentinel);
    stvtest::PrivateMountsResult run = stvtest::InPrivateMounts([&] {
      if (int failed = c.prepare(in, sentinel)) return failed;
      if (uninstall_product(uninstall_steps::kAllSteps)) return 20;  // refused: the answer is false
      return c.stays(in) ? 0 : 21;
    });
    if (!run.ran) GTEST_SKIP() << run.why;
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Tree(sentinel), before);
  }
}

// Where homes live below /var (/home a link to var/home, as on image-based
// systems), an ordinary install in the home goes as it would below /home,
// and the answer is true, run by the user or by root: the home and what lies
// in it are the user's, while /var itself stays a system folder. The private
// mount namespace puts a fresh tmpfs on /var, with this case's Windows
// folders and registry in it, so no folder of the machine is at stake.
TEST_F(Uninstall, AnInstallInAHomeBelowVarGoes) {
  struct Case {
    const char* name;
    uid_t uid;
  } cases[] = {{"as root", 0}, {"as the user", 65534}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stvtest::PrivateMountsResult run = stvtest::InPrivateMounts([&] {
      const std::string home = "/var/home/user";
      if (stvtest::MountTmpfs("/var") != 0 || ::chmod("/var", 0755) != 0) return 10;
      ::setenv("STAVEMARK_HOME", "/var/stavemark", 1);
      ::setenv("HOME", home.c_str(), 1);
      Installation in(home, {});
      if (c.uid != 0) {
        for (const std::string& top : {home, std::string("/var/stavemark")}) {
          if (::chown(top.c_str(), c.uid, c.uid) != 0) return 11;
          for (const auto& e : std::filesystem::recursive_directory_iterator(top))
            if (::lchown(e.path().c_str(), c.uid, c.uid) != 0) return 11;
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(c.uid) != 0 || ::setuid(c.uid) != 0) return 12;
      }
      if (!uninstall_product(uninstall_steps::kAllSteps)) return 20;
      for (const std::string& folder : {in.program, in.working, in.recorder, home + "/Korvane"})
        if (Exists(folder)) return 21;
      return Exists(home + "/keep.txt") && Exists("/var/home") ? 0 : 22;
    });
    if (!run.ran) GTEST_SKIP() << run.why;
    EXPECT_EQ(run.code, 0);
  }
}

TEST_F(Uninstall, BackupToolPathIsGivenBackOnlyWhenItNamesAProgram) {
  struct Case {
    const char* name;
    bool absolute, exists, written;
  };
  const Case cases[] = {{"existing program", true, true, true},
                        {"relative path", false, true, false},
                        {"no such file", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stvtest::TempDir where;
    Installation in(where.path(), {});
    std::string tool = c.exists ? in.backupTool : in.windows + "/missing.exe";
    SetString(HKEY_CURRENT_USER, kBackupKey, "MyComputerBackupPath", c.absolute ? Win(tool) : "ntbackup.exe");
    uninstall_product(uninstall_steps::kRegistry);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kExplorerBackupKey), c.written);
    if (c.written) {
      DWORD type = 0;
      ReadBytes(HKEY_LOCAL_MACHINE, kExplorerBackupKey, "", &type);
      EXPECT_EQ(type, REG_EXPAND_SZ);
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kBackupKey));
  }
}

TEST_F(Uninstall, FailingDriverRemovalKeepsTheSetupLibraryAndStillRemovesTheFolders) {
  Installation in(dir().path(), {});
  const std::string snapshotInf = in.snapshotInf();
  ::setenv("STAVEMARK_UNINSTALL_DRIVER", "5", 1);
  EXPECT_FALSE(uninstall_product(uninstall_steps::kAllSteps));
  EXPECT_FALSE(restart_needed);
  const std::string library = Nine() ? "instlib9x.dll" : "instlibnt.dll";
  EXPECT_EQ(UninstallDriverCalls(),
            (std::vector<std::string>{"UninstallDriver " + library + "|(none)|0|" + snapshotInf}))
      << "the mounting driver is not asked";
  for (const std::string& file : in.setupLibraries()) EXPECT_TRUE(Exists(file)) << file;
  EXPECT_FALSE(Exists(in.program));
}

TEST_F(Uninstall, MissingSetupLibraryIsAFailure) {
  Installation in(dir().path(), {});
  for (const std::string& file : in.setupLibraries()) std::remove(file.c_str());
  const std::string inf = in.snapshotInf();
  EXPECT_EQ(call_uninstall_driver(nullptr, 0, inf.c_str()), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(uninstall_drivers(Win(in.working).c_str()));
  EXPECT_FALSE(restart_needed);
  EXPECT_TRUE(UninstallDriverCalls().empty());
}

TEST_F(Uninstall, FilesInUseWaitForTheNextStart) {
  Installation in(dir().path(), {});
  HeldFile held(in.program + "/stvmark.exe", false);
  EXPECT_TRUE(uninstall_product(uninstall_steps::kProgram));
  EXPECT_TRUE(restart_needed);
  EXPECT_TRUE(Exists(in.program + "/stvmark.exe"));
  EXPECT_FALSE(Exists(in.program + "/stvkit.exe"));
  // The file, then its folder behind it; the working folder keeps their parent.
  if (Nine()) {
    EXPECT_EQ(Slurp(in.windows + "/WININIT.INI"), "[Rename]\r\nNUL=" + ShortPath(in.program + "/stvmark.exe") +
                                                      "\r\nDIRNUL=" + ShortPath(in.program) + "\r\n");
  } else {
    std::vector<std::string> calls;
    for (const std::string& line : win32::RecordedRestartCalls())
      if (line.rfind("MoveFileEx ", 0) == 0) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"MoveFileEx " + Win(in.program) + "\\stvmark.exe||5",
                                               "MoveFileEx " + Win(in.program) + "||4"}));
  }
}

TEST_F(Uninstall, FolderHoldingOnlyAFileInUseIsScheduledBehindIt) {
  stvtest::TempDir where;
  Spit(where.path() + "/keep.txt", "");
  std::string folder = where.path() + "/Korvane/Stavemark";
  Spit(folder + "/stvmark.exe", "program");
  HeldFile held(folder + "/stvmark.exe", false);
  restart_needed = false;
  EXPECT_TRUE(delete_folder(FXWString::fromUtf8(Win(folder)), 100));
  EXPECT_TRUE(restart_needed);
  EXPECT_EQ(scheduled_in_folder, 1);
  if (Nine()) {
    // Held files keep their 8.3 names; the file, then its folder, then the
    // parent that held only that folder.
    EXPECT_EQ(Slurp(HomeWindows() + "/WININIT.INI"),
              "[Rename]\r\nNUL=" + ShortPath(folder + "/stvmark.exe") + "\r\nDIRNUL=" + ShortPath(folder) +
                  "\r\nDIRNUL=" + ShortPath(where.path() + "/Korvane") + "\r\n");
  } else {
    std::vector<std::string> calls = win32::RecordedRestartCalls();
    std::vector<std::string> expected = {"MoveFileEx " + Win(folder) + "\\stvmark.exe||5",
                                         "MoveFileEx " + Win(folder) + "||4",
                                         "MoveFileEx " + Win(where.path() + "/Korvane") + "||4"};
    EXPECT_EQ(std::vector<std::string>(calls.end() - std::min<size_t>(3, calls.size()), calls.end()), expected);
  }
}

TEST_F(Uninstall, FileThatCanNeitherGoNorWaitIsAFailure) {
  Installation in(dir().path(), {});
  HeldFile held(in.program + "/stvmark.exe", true);
  EXPECT_FALSE(uninstall_product(uninstall_steps::kProgram));
  EXPECT_TRUE(Exists(in.program + "/stvmark.exe"));
  EXPECT_FALSE(Exists(in.program + "/stvkit.exe"));
}

TEST_F(Uninstall, FolderWalkKeepsUserSubfoldersAndDotNames) {
  stvtest::TempDir where;
  std::string folder = where.path() + "/Stavemark";
  Spit(folder + "/stvkit.exe", "x");
  Spit(folder + "/.hidden", "x");
  Spit(folder + "/Mine/letter.txt", "the user's");
  EXPECT_TRUE(delete_folder(FXWString::fromUtf8(Win(folder)), 100));
  EXPECT_FALSE(Exists(folder + "/stvkit.exe"));
  EXPECT_TRUE(Exists(folder + "/.hidden"));
  EXPECT_TRUE(Exists(folder + "/Mine/letter.txt"));
  EXPECT_FALSE(restart_needed);

  // A missing folder is done; an empty path is not a folder.
  EXPECT_TRUE(delete_folder(FXWString::fromUtf8(Win(where.path() + "/none")), 100));
  EXPECT_FALSE(delete_folder(FXWString(), 100));
  // A quoted path loses its quotes.
  Spit(where.path() + "/quoted.txt", "x");
  EXPECT_TRUE(delete_file_or_schedule(FXWString::fromUtf8("\"" + Win(where.path() + "/quoted.txt") + "\"")));
  EXPECT_FALSE(Exists(where.path() + "/quoted.txt"));
  // The walk up ends with false at a path without "\" once the folder is gone.
  std::string relative = "walk-" + std::to_string(::getpid());
  ASSERT_TRUE(CreateDirectoryA(relative.c_str(), nullptr));
  EXPECT_FALSE(remove_empty_parents(FXWString::fromUtf8(relative), 5));
  EXPECT_EQ(GetFileAttributesA(relative.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The folder walk itself, whoever calls it: a link named as the folder is
// refused, a link inside goes as a link, a text the calls could not take is
// refused rather than reaching the folder some other way.
TEST_F(Uninstall, FolderWalkNeverFollowsALink) {
  namespace fs = std::filesystem;
  stvtest::TempDir where;
  const std::string sentinel = where.path() + "/sentinel";
  Spit(sentinel + "/letter.txt", "the user's");
  fs::create_directory_symlink(sentinel, where.path() + "/linked");
  Spit(where.path() + "/product/stvkit.exe", "x");
  fs::create_symlink(sentinel + "/letter.txt", where.path() + "/product/readme.txt");
  std::string longText = Win(where.path() + "/product");
  for (int i = 0; i < 40; ++i) longText += "\\x\\..";
  struct Case {
    const char* name;
    std::string folder;
    bool answer;
  } cases[] = {
      {"a link in the folder's place", Win(where.path() + "/linked"), false},
      {"an over-long text naming the folder", longText, false},
      {"a folder holding a link", Win(where.path() + "/product"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(delete_folder(FXWString::fromUtf8(c.folder), 100), c.answer);
    EXPECT_EQ(Slurp(sentinel + "/letter.txt"), "the user's");
  }
  EXPECT_FALSE(Exists(where.path() + "/product"));
  EXPECT_TRUE(Exists(where.path() + "/linked"));
}

TEST_F(Uninstall, FilterListEntryIsTakenOutOnce) {
  Installation in(dir().path(), {});
  const char* key = "System\\Test\\Class";
  struct Case {
    const char* name;
    bool create;
    DWORD type;
    std::string data;
    std::string after;  // the value afterwards
    LONG result;
  };
  const std::string missing = "(missing)";
  const Case cases[] = {
      {"another name, then the entry in capitals", true, REG_MULTI_SZ, std::string("PartMgr\0FRYZOMGR\0\0", 18),
       std::string("PartMgr\0\0", 9), 0},
      {"the name twice", true, REG_MULTI_SZ, std::string("fryzomgr\0A\0fryzomgr\0\0", 21),
       std::string("A\0fryzomgr\0\0", 12), 0},
      {"no key", false, REG_MULTI_SZ, "", missing, 0},
      {"no value", true, REG_NONE, "", missing, 0},
      {"another type", true, REG_SZ, std::string("fryzomgr\0", 9), std::string("fryzomgr\0", 9), 0},
      {"an empty value", true, REG_MULTI_SZ, "", "", 0},
      {"a list without the name", true, REG_MULTI_SZ, std::string("PartMgr\0\0", 9), std::string("PartMgr\0\0", 9), 0},
      {"data without terminator", true, REG_MULTI_SZ, std::string("PartMgr\0fryzomgr", 16), std::string("PartMgr\0", 8),
       0},
      {"a name that only begins like it", true, REG_MULTI_SZ, std::string("fryzomgrx\0\0", 11),
       std::string("fryzomgrx\0\0", 11), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    if (c.create) {
      HKEY k = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
      if (c.type != REG_NONE)
        RegSetValueExA(k, "UpperFilters", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                       static_cast<DWORD>(c.data.size()));
      RegCloseKey(k);
    }
    EXPECT_EQ(remove_multi_sz_entry(HKEY_LOCAL_MACHINE, key, "UpperFilters", "fryzomgr"), c.result);
    if (c.after == missing) {
      EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, key, "UpperFilters"));
    } else {
      EXPECT_EQ(ReadBytes(HKEY_LOCAL_MACHINE, key, "UpperFilters"), c.after);
    }
  }
}

TEST_F(Uninstall, DeclinedRestartLeavesAVolatileRemovalState) {
  Installation in(dir().path(), {});
  ASSERT_TRUE(set_install_state(false));
  if (Nine()) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kStateKey)) << "Windows 9x keeps no state";
    return;
  }
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kStateKey, ""), "0");
  win32::PerformRestart();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kStateKey));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) << "only volatile keys go";
}

TEST_F(Uninstall, OversizedTextsAreRefusedNotCut) {
  Installation in(dir().path(), {});
  // A working folder longer than the ANSI buffers: refused as a folder and
  // for the inf paths, and nothing else is cut into another path.
  std::string deep = Win(in.root) + "\\" + std::string(300, 'w');
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "WorkingDir", deep);
  EXPECT_FALSE(uninstall_product(uninstall_steps::kAllSteps));
  EXPECT_TRUE(UninstallDriverCalls().empty());
  std::string longFolder(270, 'f');
  EXPECT_FALSE(uninstall_drivers(longFolder.c_str()));
  // A kept backup-tool path longer than any path: Explorer is not given it.
  stvtest::TempDir again;
  Installation fresh(again.path(), {});
  SetString(HKEY_CURRENT_USER, kBackupKey, "MyComputerBackupPath", Win(fresh.windows) + "\\" + std::string(1100, 'b'));
  EXPECT_TRUE(uninstall_product(uninstall_steps::kRegistry));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kExplorerBackupKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kBackupKey));
  // A key name over 1024 bytes.
  EXPECT_FALSE(write_registry_string(HKEY_LOCAL_MACHINE, FXWString::fromUtf8(std::string(1100, 'k')), FXWString(),
                                     FXWString(u"x"), false, REG_SZ));
  EXPECT_FALSE(write_registry_string(HKEY_LOCAL_MACHINE, FXWString(u"Software\\T"), FXWString(),
                                     FXWString::fromUtf8(std::string(1024, 'd')), false, REG_SZ));
  EXPECT_TRUE(write_registry_string(HKEY_LOCAL_MACHINE, FXWString(u"Software\\T"), FXWString(),
                                    FXWString::fromUtf8(std::string(1023, 'd')), false, REG_SZ));
}

}  // namespace
