// What the stand-in gives a program that removes things: the system and
// desktop folders, volatile keys and the next start, key deletion per
// family, files held by another process, and the setup libraries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win32/win32.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"

namespace {

// Checks the calls an uninstaller depends on, with each answer traced back to a temporary home
// folder that the fixture names in STAVEMARK_HOME. Tests pick a Windows family through `flavour`
// where the answer depends on it, act through the Windows calls, and then look at the result with
// Exists for keys or Host for paths. PerformRestart plays the next start of the machine within the
// same process. File locking needs a second process, which Holder supplies for as long as the
// object lives.
class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  }
  // Both variables are set inside single tests. They are removed here so that a later test in the
  // same process starts without them; the home variable needs no such step because SetUp
  // overwrites it.
  void TearDown() override {
    unsetenv("STAVEMARK_DESKTOP");
    unsetenv("STAVEMARK_UNINSTALL_DRIVER");
  }
  // Makes the key and its missing parents under HKEY_LOCAL_MACHINE; the caller closes the handle.
  // With `options` left at 0 the key is an ordinary one that outlasts a restart.
  HKEY Create(const char* path, DWORD options = 0) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    return k;
  }
  // Closes the handle at once, so that asking about a key leaves nothing open that could affect a
  // later deletion or restart.
  bool Exists(const char* path) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  }
  // Gives the host path behind a Windows path, so that a test can compare it with the home folder
  // or create a file there directly.
  std::string Host(const char* windows) {
    win32::MappedPath m;
    EXPECT_TRUE(win32::MapPath(win32::AnsiToWide(windows), &m));
    return m.host;
  }
  stvtest::TempDir home;
  stvtest::WindowsFlavour flavour;  // the run's, unless a test picks one
};

TEST_F(Removal, SystemFolderIsTheWindowsFoldersSystemOrSystem32) {
  struct Case {
    const char* profile;
    const char* leaf;
  };
  for (const Case& c : {Case{"win98", "/WINDOWS/SYSTEM"}, Case{"nt4", "/WINNT/SYSTEM32"}, Case{"xp", "/WINDOWS/SYSTEM32"}}) {
    flavour.use(c.profile);
    char buffer[MAX_PATH];
    UINT n = GetSystemDirectoryA(buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(Host(buffer), home.path() + c.leaf) << c.profile;
    // On success the length leaves out the terminator, while the size needed includes it: a path
    // of 17 characters answers 17 when it fits and 18 when it does not.
    EXPECT_EQ(GetSystemDirectoryA(buffer, 3), n + 1) << "too small a buffer answers the size needed";
  }
}

TEST_F(Removal, DesktopFolderIsMadeUnderTheHomeUnlessSwitchedOff) {
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &list), S_OK);
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListW(list, path));
  ILFree(list);
  EXPECT_EQ(Host(win32::WideToAnsi(path).c_str()), home.path() + "/Desktop");
  // The look-up must have created the folder too, not just named it.
  EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);

  setenv("STAVEMARK_DESKTOP", "none", 1);
  list = nullptr;
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &list), E_FAIL);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x7777, &list), E_INVALIDARG);
}

TEST_F(Removal, VolatileKeysLastUntilTheNextStart) {
  // Volatile keys are NT's; the run's flavour must not decide this half.
  flavour.use("nt");
  RegCloseKey(Create("Software\\Lasting"));
  RegCloseKey(Create("Software\\Passing\\Below", REG_OPTION_VOLATILE));
  // Made without the volatile option, but below a volatile key. It has to disappear along with its
  // parent at the restart.
  HKEY k = Create("Software\\Passing\\Below\\Deeper");
  // Both start at 9, so that a zero afterwards can only have come from the call.
  DWORD values = 9, subkeys = 9;
  EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(subkeys, 0u);
  RegCloseKey(k);
  win32::PerformRestart();
  EXPECT_TRUE(Exists("Software\\Lasting"));
  EXPECT_FALSE(Exists("Software\\Passing")) << "the levels the volatile create made go with the key below them";

  // Windows 9x knows no volatile keys.
  flavour.use("win98");
  // The option is accepted but has no effect on this family, so the key is still there after the
  // restart.
  RegCloseKey(Create("Software\\Kept", REG_OPTION_VOLATILE));
  win32::PerformRestart();
  EXPECT_TRUE(Exists("Software\\Kept"));
}

TEST_F(Removal, KeyWithSubkeysGoesWholeOnlyOnWindows9x) {
  RegCloseKey(Create("Software\\Tree\\Leaf"));
  // "Software\\Tree2" begins with the whole text of "Software\\Tree". A tree deletion that
  // compared prefixes without the separator would take it as well.
  RegCloseKey(Create("Software\\Tree2"));
  flavour.use("xp");
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_ACCESS_DENIED);
  flavour.use("win98");
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists("Software\\Tree\\Leaf"));
  EXPECT_TRUE(Exists("Software\\Tree2")) << "a key whose name begins the same stays";
}

// A child that holds the file with a record lock until it is killed.
class Holder {
 public:
  // Returns once the child has the lock: the read on the pipe waits for the byte that is written
  // after F_SETLKW succeeds. A separate process is needed because record locks do not conflict
  // within the process that owns them.
  Holder(const std::string& path, short type) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // Opened for reading and writing, since a read lock needs read access and a write lock needs
      // write access.
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      // The start and length stay zero from the initialiser, which with SEEK_SET means the whole
      // file, however long it grows.
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      char c = 1;
      if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0 || write(ready[1], &c, 1) != 1) _exit(1);
      for (;;) pause();
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
  }
  ~Holder() {
    // The lock ends with the process that owns it. Waiting for the child makes sure that it is
    // really gone, so the file is free as soon as the destructor returns, and no zombie is left.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(Removal, FileHeldByAnotherProcessCannotBeDeleted) {
  std::string host = home.file("held.exe");
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // anybody locks it.
  std::ofstream(host) << "program";
  std::u16string path = win32::HostToWindows(host);
  {
    Holder running(host, F_RDLCK);  // open sharing reads, as a running program's file
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "reading it is allowed";
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  {
    Holder exclusive(host, F_WRLCK);  // open sharing nothing
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
  }
  // Both blocks have ended, so their destructors have removed the locks.
  EXPECT_TRUE(DeleteFileW(path.c_str())) << "once the holder is gone";
}

TEST_F(Removal, SetupLibraryLoadsFromTheSystemFolderAndAnswersAsScripted) {
  EXPECT_EQ(LoadLibraryA("instlibnt.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  char system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  // The contents are not a real library: a file of this name in the system folder is enough for
  // the load to succeed. The first attempt failed because it was not there yet.
  std::ofstream(Host(system) + "/instlibnt.dll") << "library";
  HMODULE library = LoadLibraryA("INSTLIBNT.DLL");
  ASSERT_NE(library, nullptr);
  auto uninstall = reinterpret_cast<UNINSTALLDRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(library, "UninstallDriver")));
  ASSERT_NE(uninstall, nullptr);
  // A list of answers used up in order: the first call returns 0, the second 5, and the third
  // repeats 5 because the list has ended.
  setenv("STAVEMARK_UNINSTALL_DRIVER", "0,5", 1);
  EXPECT_EQ(uninstall(nullptr, 0x10000, "C:\\a.inf"), 0u);
  EXPECT_EQ(uninstall("Device", 3, "C:\\b.inf"), 5u);
  EXPECT_EQ(uninstall("Device", 0, "C:\\c.inf"), 5u) << "the last answer repeats";
  FreeLibrary(library);
  std::vector<std::string> calls = win32::RecordedRestartCalls();
  // The calls are counted from the end, so earlier entries in the record do not matter. With three
  // calls made, the last but two is the first of them.
  ASSERT_GE(calls.size(), 3u);
  // A null device is written as "(none)", and the flags 0x10000 appear as 0, while the 3 of the
  // next call stays 3.
  EXPECT_EQ(calls[calls.size() - 3], "UninstallDriver instlibnt.dll|(none)|0|C:\\a.inf");
  EXPECT_EQ(calls[calls.size() - 2], "UninstallDriver instlibnt.dll|Device|3|C:\\b.inf");
  EXPECT_EQ(GetProcAddress(library, "Missing"), nullptr);
}

}  // namespace
