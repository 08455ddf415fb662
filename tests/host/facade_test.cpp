// The Win32 facade on both families, and the restart and registry services on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/restart.h"
#include "host/win32_facade.h"
#include "platform/win32/codepage.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"
#include "platform/win32/volumes.h"
#include "tests/host/host_drive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"

namespace {

namespace fs = std::filesystem;
using hosttest::TempDrive;

// Checks the wide-character facade from newWin32Facade, and the reboot, delayed-rename and
// registry-string services, against a Windows simulated on the host. The fixtures point
// STAVEMARK_HOME at a temporary folder before they make calls. TempDrive maps a host folder as T:,
// so one file can be reached both by its Windows path and directly on the host. Expectations that
// differ by family branch on the top bit of GetVersion, which Windows 9x sets and NT leaves clear.
// The scheduling flags and the environment belong to the process, so tests set the ones they
// depend on first.
bool nine() { return (GetVersion() & 0x80000000u) != 0; }

// A store of our own for each test.
class Facade : public ::testing::Test {
 protected:
  // The home folder is set before the facade is made, so that nothing it looks up there can come
  // from an earlier test.
  void SetUp() override {
    setenv("STAVEMARK_HOME", home.path().c_str(), 1);
    facade.reset(newWin32Facade());
    ASSERT_NE(facade, nullptr);
  }
  // Declared before the facade and therefore destroyed after it, since members go in reverse
  // order.
  stvtest::TempDir home;
  std::unique_ptr<FXWin32> facade;
};

TEST_F(Facade, FamilyFollowsTheVersionWord) {
  // Fails both ways round: when 9x gets another class, and when NT gets FXWin9x.
  EXPECT_EQ(dynamic_cast<FXWin9x*>(facade.get()) != nullptr, nine());
  EXPECT_EQ(shellMajorVersion, win32::CurrentProfile().shellMajor);
  // This compares the process-wide facade with the global pointer; the fixture's own object plays
  // no part.
  EXPECT_EQ(theWin32Facade(), win32Facade);
}

TEST_F(Facade, RegistryStringsRoundTripInTheAnsiRange) {
  HKEY k;
  ASSERT_EQ(facade->RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Caf\u00e9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &k, nullptr),
            ERROR_SUCCESS);
  // The letters lie outside ASCII but inside code page 1252, so they survive a conversion to ANSI
  // and back. sizeof counts bytes with the terminator: five letters and a zero make 12.
  const char16_t text[] = u"Gr\u00fc\u00dfe";
  ASSERT_EQ(facade->RegSetValueEx(k, u"Hallo", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  char16_t back[16];
  DWORD type = 0, size = sizeof back;
  // The value was stored as "Hallo"; finding it as "hallo" shows that value names ignore case.
  ASSERT_EQ(facade->RegQueryValueEx(k, u"hallo", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(std::u16string(back), text);
  char16_t small[2];
  size = sizeof small;
  // Four bytes cannot hold the 12 stored, so the call fails and reports the size needed. That size
  // must be in bytes of wide text on both families, not the length of an ANSI form.
  EXPECT_EQ(facade->RegQueryValueEx(k, u"Hallo", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  char16_t name[32];
  // The name length counts characters while the data size counts bytes. Both are overwritten by
  // the call, so they are set again before each use.
  DWORD n = 32;
  size = sizeof back;
  ASSERT_EQ(facade->RegEnumValue(k, 0, name, &n, nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, n), u"Hallo");
  EXPECT_EQ(std::u16string(back), text);
  RegCloseKey(k);
  HKEY root;
  ASSERT_EQ(facade->RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &root), ERROR_SUCCESS);
  n = 32;
  ASSERT_EQ(facade->RegEnumKeyEx(root, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, n), u"Caf\u00e9");
  RegCloseKey(root);
  // The key was created with a small e acute and is deleted with a capital one, so case folding
  // has to reach beyond ASCII.
  EXPECT_EQ(facade->RegDeleteKey(HKEY_CURRENT_USER, u"Software\\CAF\u00c9"), ERROR_SUCCESS);
}

TEST_F(Facade, FilesAndFullPathNames) {
  TempDrive t;
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the search starts.
  std::ofstream(t.file("l\u00e4nge.txt")) << "x";
  WIN32_FIND_DATAW fd;
  HANDLE h = facade->FindFirstFile(u"T:\\l*.txt", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fd.cFileName), u"l\u00e4nge.txt");
  EXPECT_FALSE(facade->FindNextFile(h, &fd));
  FindClose(h);
  EXPECT_TRUE(facade->CopyFile(u"T:\\l\u00e4nge.txt", u"T:\\copy.txt", TRUE));
  // The last argument forbids overwriting, so the copy that has just succeeded must fail the
  // second time.
  EXPECT_FALSE(facade->CopyFile(u"T:\\l\u00e4nge.txt", u"T:\\copy.txt", TRUE));
  EXPECT_TRUE(facade->MoveFile(u"T:\\copy.txt", u"T:\\moved.txt"));
  EXPECT_NE(facade->GetFileAttributes(u"T:\\moved.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(facade->DeleteFile(u"T:\\moved.txt"));
  ASSERT_TRUE(facade->SetCurrentDirectory(u"T:\\"));
  char16_t full[MAX_PATH];
  LPWSTR part = nullptr;
  // Neither the folder nor the file exists: the name is only joined to the current directory set
  // above. The answer is the length without terminator, here 13, and part points into full at
  // offset 7, behind the last backslash.
  DWORD n = facade->GetFullPathName(u"sub\\f\u00e9.txt", MAX_PATH, full, &part);
  EXPECT_EQ(std::u16string(full, n), u"T:\\sub\\f\u00e9.txt");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::u16string(part), u"f\u00e9.txt");
  EXPECT_EQ(facade->GetDriveType(u"T:\\"), static_cast<UINT>(DRIVE_FIXED));
  // The current directory is shared by the whole process, so it is moved off T: before that
  // drive's TempDrive goes away.
  facade->SetCurrentDirectory(u"Z:\\");
}

TEST_F(Facade, NeitherFamilyListsPrintersOrNetworks) {
  // Both counts start at 7, so the zero expected in returned must have been written by the call.
  DWORD needed = 7, returned = 7;
  EXPECT_EQ(facade->EnumPrinters(2, nullptr, 1, nullptr, 0, &needed, &returned), 0);
  EXPECT_EQ(returned, 0u);
  // NT says there is no network rather than handing back a success without
  // an enumeration handle; Windows 9x answers 0.
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(facade->WNetOpenEnum(2, 0, 0, nullptr, &handle), nine() ? 0u : DWORD{ERROR_NO_NETWORK});
  EXPECT_EQ(handle, nullptr);
}

TEST_F(Facade, ExpandsEnvironmentStrings) {
  setenv("STV_FACADE_TEST", "value", 1);
  char16_t out[64];
  // An unknown variable stays as written, percent signs included. The answer counts the
  // terminator: 28 characters give 29.
  DWORD n = facade->ExpandEnvironmentStrings(u"a %STV_FACADE_TEST% b %NOT_SET_ANYWHERE%", out, 64);
  EXPECT_EQ(std::u16string(out), u"a value b %NOT_SET_ANYWHERE%");
  EXPECT_EQ(n, std::char_traits<char16_t>::length(out) + 1);
}

TEST(FacadeToolhelp, WideToolhelpIsMissingOnNt4) {
  // Must come before newWin32Facade, which picks the class for the version it finds, and must stay
  // in scope during the calls.
  const stvtest::WindowsFlavour nt4("nt4");
  std::unique_ptr<FXWin32> f(newWin32Facade());
  PROCESSENTRY32W e{sizeof e};
  MODULEENTRY32W m{sizeof m};
  EXPECT_EQ(f->Process32First(nullptr, &e), 0);
  EXPECT_EQ(f->Process32Next(nullptr, &e), 0);
  EXPECT_EQ(f->Module32First(nullptr, &m), 0);
}

TEST(Restart, RebootAsksForTheShutdownPrivilegeOnNt) {
  stvtest::TempDir home;
  setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  EXPECT_TRUE(rebootSystem());
  auto calls = win32::RecordedRestartCalls();
  if (nine()) {
    EXPECT_EQ(calls, std::vector<std::string>{"ExitWindowsEx 2"});
  } else {
    // NT refuses ExitWindowsEx to a process without the shutdown privilege, so the order of the
    // two calls matters. The 6 is the reboot flag 2 together with the force flag 4.
    EXPECT_EQ(calls, (std::vector<std::string>{"AdjustTokenPrivileges SeShutdownPrivilege 2", "ExitWindowsEx 6"}));
  }
}

class RenameAtRestart : public ::testing::Test {
 protected:
  void SetUp() override { setenv("STAVEMARK_HOME", home.path().c_str(), 1); }
  // The Windows folder under the home is named by family, so the path has to be asked for rather
  // than fixed.
  std::string wininit_path() const {
    return home.path() + "/" + (nine() ? std::string("WINDOWS") : "WINNT") + "/WININIT.INI";
  }
  std::string wininit() const { return hosttest::TempDrive::read(wininit_path()); }
  // Writes into WINDOWS whatever the family, so it is of use only on Windows 9x. The folder is
  // created first because a stream does not create one.
  void set_wininit(const std::string& text) const {
    fs::create_directories(home.path() + "/WINDOWS");
    std::ofstream(home.path() + "/WINDOWS/WININIT.INI", std::ios::binary) << text;
  }
  stvtest::TempDir home;
  TempDrive t;
};

TEST_F(RenameAtRestart, UnusedFileMovesAtOnce) {
  t.put("a.txt", "A");
  // The flag is global and may still be set from an earlier test, so it is cleared before its
  // final value can mean anything.
  restart_needed = false;
  // The source is given in quotation marks, which must be stripped before the file is looked up.
  // The fourth argument is 0 here; the tests that pass 1 expect a file to be scheduled even when
  // it could be moved at once.
  EXPECT_TRUE(move_file_at_reboot(FXWString(u"\"T:\\a.txt\""), FXWString(u"T:\\b.txt"), 1, 0, 0));
  EXPECT_EQ(t.get("b.txt"), "A");
  EXPECT_FALSE(fs::exists(t.file("a.txt")));
  EXPECT_TRUE(win32::RecordedRestartCalls().empty());
  EXPECT_FALSE(move_file_at_reboot(FXWString(u"T:\\missing.txt"), FXWString(u""), 1, 0, 0));
  EXPECT_FALSE(restart_needed) << "nothing waits for the next start";
}

// The check before a file is scheduled opens nothing but a regular file,
// without following a link. The FIFO has a writer, so that a check that
// opened it would come back rather than wait for one.
TEST_F(RenameAtRestart, CheckTakesOnlyARegularFile) {
  t.put("file.txt", "x");
  ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0600), 0);
  // On Linux a FIFO opens read-write without a reader, whereas a non-blocking open for writing
  // alone would fail.
  const int writer = ::open(t.file("fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  fs::create_symlink(t.file("file.txt"), t.file("link.txt"));
  fs::create_directory(t.file("folder"));
  struct Case {
    const char16_t* path;
    bool scheduled;
  } cases[] = {{u"T:\\file.txt", true}, {u"T:\\fifo", false}, {u"T:\\link.txt", false}, {u"T:\\folder", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::WideToUtf8(c.path));
    // Each case starts without recorded calls, WININIT.INI or flag, so what one path schedules
    // cannot count for the next.
    win32::ClearRecordedRestartCalls();
    std::remove(wininit_path().c_str());
    restart_needed = false;
    EXPECT_EQ(move_file_at_reboot(FXWString(c.path), FXWString(u""), 1, 1, 0), c.scheduled);
    EXPECT_EQ(restart_needed, c.scheduled);
  }
  ::close(writer);
  // The empty target asks for deletion, yet the file keeps its content because the deletion was
  // only scheduled.
  EXPECT_EQ(t.get("file.txt"), "x");
}

TEST_F(RenameAtRestart, DelayedOperationsAreScheduledInCallOrder) {
  t.put("new1.dll", "1");
  t.put("new2.dll", "2");
  t.put("old.dll", "o");
  fs::create_directory(t.file("Program Files"));
  // The older entry shows where new lines go: ahead of what the section already holds, but in call
  // order among themselves.
  if (nine()) set_wininit("[boot]\r\nx=y\r\n[rename]\r\nNUL=C:\\OTHER.EXE\r\n");
  restart_needed = false;
  // The count is global too; starting from 0 lets the two files below bring it to 2.
  scheduled_in_folder = 0;
  ASSERT_TRUE(move_file_at_reboot(FXWString(u"T:\\new1.dll"), FXWString(u"T:\\old.dll"), 0, 1, 0));
  ASSERT_TRUE(move_file_at_reboot(FXWString(u"T:\\new2.dll"), FXWString(u""), 0, 1, 0));
  EXPECT_TRUE(restart_needed);
  EXPECT_EQ(scheduled_in_folder, 2);
  ASSERT_TRUE(move_file_at_reboot(FXWString(u"T:\\Program Files"), FXWString(u""), 0, 1, 1));
  EXPECT_EQ(scheduled_in_folder, 1) << "a scheduled folder sets the count to 1";
  EXPECT_EQ(t.get("new1.dll"), "1");  // nothing moved yet; names already 8.3 keep their case
  if (nine()) {
    // Each line reads target=source, with NUL as the target of a deletion and DIRNUL as that of a
    // folder. Long names appear in their 8.3 form, as PROGRA~1 does here.
    EXPECT_EQ(wininit(),
              "[boot]\r\nx=y\r\n[rename]\r\nT:\\old.dll=T:\\new1.dll\r\nNUL=T:\\new2.dll\r\n"
              "DIRNUL=T:\\PROGRA~1\r\nNUL=C:\\OTHER.EXE\r\n");
  } else {
    auto calls = win32::RecordedRestartCalls();
    ASSERT_EQ(calls.size(), 3u);
    // Recorded as source, target and flags. The 5 is replace (1) plus delay until restart (4).
    EXPECT_EQ(calls[0], "MoveFileEx T:\\new1.dll|T:\\old.dll|5");
    EXPECT_EQ(calls[1], "MoveFileEx T:\\new2.dll||5");
    EXPECT_EQ(calls[2], "MoveFileEx T:\\Program Files||4");  // a directory: no replace flag
  }
}

TEST_F(RenameAtRestart, WininitWithoutRenameSectionGetsOneAppended) {
  if (!nine()) GTEST_SKIP() << "WININIT.INI is the Windows 9x mechanism";
  t.put("x.tmp", "");
  // The text has no final line break. The append must end that line first, or the section heading
  // would run on behind "shell=x".
  set_wininit("[boot]\r\nshell=x");
  ASSERT_TRUE(move_file_at_reboot(FXWString(u"T:\\x.tmp"), FXWString(u""), 0, 1, 0));
  EXPECT_EQ(wininit(), "[boot]\r\nshell=x\r\n\r\n[Rename]\r\nNUL=T:\\x.tmp\r\n");
}

TEST_F(RenameAtRestart, FailedRewriteKeepsTheOldWininit) {
  if (!nine()) GTEST_SKIP() << "WININIT.INI is the Windows 9x mechanism";
  t.put("x.tmp", "");
  std::string old = "[Rename]\r\nNUL=C:\\KEEP.ME\r\n";
  set_wininit(old);
  // The Windows directory lives on Z:; a full disk there stops the new copy.
  setenv("STAVEMARK_DRIVES", ("T=" + t.path() + ";Z=/,quota=5").c_str(), 1);
  restart_needed = false;
  EXPECT_FALSE(move_file_at_reboot(FXWString(u"T:\\x.tmp"), FXWString(u""), 0, 1, 0));
  EXPECT_FALSE(restart_needed) << "nothing was scheduled";
  t.set_options("");
  EXPECT_EQ(wininit(), old);
  // A failed rewrite must not leave its unfinished copy behind either.
  EXPECT_FALSE(fs::exists(home.path() + "/WINDOWS/WININIT.IN$"));
}

TEST_F(RenameAtRestart, LineUsesShortNamesOrNulSides) {
  fs::create_directory(t.file("Long Folder"));
  t.put("Long Folder/Some Library.dll", "");
  std::string line;
  // The target comes before the source in the arguments, as it does in the line. A null side is
  // written as NUL, and the last argument turns that into DIRNUL for a folder.
  wininit_rename_line(&line, "T:\\Long Folder\\Some Library.dll", nullptr, false);
  EXPECT_EQ(line, "T:\\LONGFO~1\\SOMELI~1.DLL=NUL\n");
  wininit_rename_line(&line, nullptr, "T:\\Long Folder", true);
  EXPECT_EQ(line, "DIRNUL=T:\\LONGFO~1\n");
  // The target does not exist yet and so has no short name: its folder is shortened and its last
  // part kept as given.
  wininit_rename_line(&line, "T:\\Long Folder\\not yet.dll", "T:\\Long Folder\\Some Library.dll", false);
  EXPECT_EQ(line, "T:\\LONGFO~1\\not yet.dll=T:\\LONGFO~1\\SOMELI~1.DLL\n");
  // No line at all when a side cannot be named: a name with a line break
  // would write a line of its own.
  wininit_rename_line(&line, nullptr, "T:\\x\nNUL=T:\\y", false);
  EXPECT_EQ(line, "");
  // An 8.3 form is never another entry's name: beside a link named LONGFO~1
  // the folder is LONGFO~2.
  fs::create_directory(t.file("elsewhere"));
  fs::create_directory_symlink(t.file("elsewhere"), t.file("LONGFO~1"));
  wininit_rename_line(&line, nullptr, "T:\\Long Folder", true);
  EXPECT_EQ(line, "DIRNUL=T:\\LONGFO~2\n");
  // The link has taken LONGFO~1, so the same folder is now written differently inside a longer
  // path as well.
  wininit_rename_line(&line, "T:\\Long Folder\\not yet.dll", nullptr, false);
  EXPECT_EQ(line, "T:\\LONGFO~2\\not yet.dll=NUL\n");
}

TEST(RegistryString, ReadsValuesAndFailsCleanly) {
  stvtest::TempDir home;
  setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  HKEY k;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                  nullptr);
  const char16_t full[] = u"C:\\cdr";
  RegSetValueExW(k, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(full), sizeof full);
  // Six bytes are just the three letters, so the reader has to end the string itself instead of
  // relying on a stored zero.
  RegSetValueExW(k, u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6);  // no terminator
  RegCloseKey(k);
  // Starts with text in it, so that a read which leaves the string untouched is noticed.
  FXWString out(u"stale");
  EXPECT_TRUE(read_registry_string(HKEY_LOCAL_MACHINE, FXWString(u"software\\korvane\\cdrecord"), FXWString(u"Path"), out));
  EXPECT_EQ(std::u16string(out.text()), u"C:\\cdr");
  EXPECT_TRUE(read_registry_string(HKEY_LOCAL_MACHINE, FXWString(u"Software\\Korvane\\CDRecord"), FXWString(u"Bare"), out));
  EXPECT_EQ(std::u16string(out.text()), u"abc");
  EXPECT_FALSE(read_registry_string(HKEY_LOCAL_MACHINE, FXWString(u"Software\\None"), FXWString(u"Path"), out));
  // A failed read empties the string rather than keeping the value from the read before.
  EXPECT_EQ(out.length(), 0);
  // The same path under another root key must not be found.
  EXPECT_FALSE(read_registry_string(HKEY_CURRENT_USER, FXWString(u"Software\\Korvane\\CDRecord"), FXWString(u"Path"), out));
}

}  // namespace
