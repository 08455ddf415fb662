// The Windows stand-in: profiles, run-time lookups, path mapping, listings, recorded calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/win32/held_folder.h"
#include "platform/win32/text_case.h"
#include "platform/win32/win32.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"

namespace {

namespace fs = std::filesystem;

// Checks what the Windows calls answer when their surroundings come from settings: a flavour picks
// the Windows version, and environment variables tie drive letters and shares to temporary
// folders. The Drives fixture sets those variables before a test and removes them afterwards; its
// tests create host files directly and then look at them through calls such as FindFirstFileW.
// Restart and privilege calls are checked through the record that RecordedRestartCalls returns.
// Error codes are read straight after the call that failed, because another call may overwrite
// them.
struct ProfileCase {
  const char* setting;
  // The word GetVersion returns: major version in the lowest byte, minor in the next, and the top
  // bit set for the 9x family. 0xC0000A04 is therefore 4.10 on 9x, and 0x0A280105 is 5.1 on NT
  // with build 0x0A28, or 2600.
  DWORD version;
  // Whether the function or library must be found at run time; a program that asks for a missing
  // one gets null.
  bool diskFreeExA, volumePathName, toolhelpWide, psapi;
  // The major version DllGetVersion reports, or 0 where the shell does not export that function.
  DWORD shellMajor;
};

const ProfileCase profiles[] = {
    {"win95", 0xC3B60004u, false, false, false, false, 0},
    {"9x", 0xC0000A04u, true, false, false, false, 4},
    {"nt4", 0x05650004u, true, false, false, true, 4},
    {"w2k", 0x08930005u, true, true, true, true, 5},
    {"nt", 0x0A280105u, true, true, true, true, 6},
};

TEST(Profiles, VersionWordAndOptionalFunctionsFollowTheSetting) {
  stvtest::WindowsFlavour flavour(profiles[0].setting);
  for (const ProfileCase& p : profiles) {
    SCOPED_TRACE(p.setting);
    flavour.use(p.setting);
    EXPECT_EQ(GetVersion(), p.version);
    HMODULE k = GetModuleHandleA("KERNEL32.DLL");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(GetProcAddress(k, "GetDiskFreeSpaceExA") != nullptr, p.diskFreeExA);
    EXPECT_EQ(GetProcAddress(k, "GetVolumePathNameW") != nullptr, p.volumePathName);
    EXPECT_EQ(GetProcAddress(k, "Process32FirstW") != nullptr, p.toolhelpWide);
    EXPECT_EQ(LoadLibraryA("psapi.dll") != nullptr, p.psapi);
    HMODULE shell = LoadLibraryA("Shell32.dll");
    // The cast goes through void* because the looked-up pointer has a general function type and
    // not the one being called.
    auto get = reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(shell, "DllGetVersion")));
    DWORD major = 0;
    if (get != nullptr) {
      // The first member is the structure's own size, which the caller has to fill in before the
      // call.
      DLLVERSIONINFO info{sizeof info, 0, 0, 0, 0};
      if (get(&info) == 0) major = info.dwMajorVersion;
    }
    EXPECT_EQ(major, p.shellMajor);
    OSVERSIONINFOA v;
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    // Platform 1 is the 9x family and 2 is NT, so this must agree with the top bit of the version
    // word.
    EXPECT_EQ(v.dwPlatformId, (p.version & 0x80000000u) ? 1u : 2u);
  }
}

class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c.file("work"));
    // Drives are separated by semicolons and their options by commas. D: is a CD drive with
    // sectors of 2048 bytes, which the tests of drive facts rely on.
    std::string spec = "C=" + c.path() + ";D=" + d.path() + ",cdrom,sector=2048";
    setenv("STAVEMARK_DRIVES", spec.c_str(), 1);
    setenv("STAVEMARK_SHARES", ("srv\\share=" + s.path()).c_str(), 1);
  }
  // The folders are deleted when the fixture is destroyed, after this, so the settings that point
  // to them are removed first.
  void TearDown() override {
    unsetenv("STAVEMARK_DRIVES");
    unsetenv("STAVEMARK_SHARES");
  }
  stvtest::TempDir c, d, s;
};

TEST_F(Drives, PathsOfEveryFormMapToTheirFolders) {
  struct {
    const char16_t* windows;
    std::string host;
  } cases[] = {
      {u"C:\\work\\a.txt", c.path() + "/work/a.txt"},
      {u"c:/work/./x/../a.txt", c.path() + "/work/a.txt"},
      {u"\\\\?\\C:\\work\\a.txt", c.path() + "/work/a.txt"},
      {u"\\\\srv\\share\\f", s.path() + "/f"},
      {u"\\\\?\\UNC\\srv\\share\\f", s.path() + "/f"},
      {u"Z:\\etc\\hostname", "/etc/hostname"},
      {u"D:\\", d.path()},
  };
  // "work\\x" does not exist, yet "x/.." is accepted: dots are resolved in the text of the path
  // and not by walking the folders. Z: is not in the setting; it stands for the root of the host.
  for (auto& k : cases) {
    win32::MappedPath m;
    ASSERT_TRUE(win32::MapPath(k.windows, &m));
    EXPECT_EQ(m.host, k.host);
  }
  win32::MappedPath m;
  EXPECT_FALSE(win32::MapPath(u"Q:\\x", &m));
  // An unknown drive letter and an unknown server give different errors, so a caller can tell a
  // missing drive from a missing network path.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(win32::MapPath(u"\\\\other\\share\\x", &m));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  // The folder could also be written below Z:, which covers the whole host. The drive made for it
  // takes precedence.
  EXPECT_EQ(win32::HostToWindows(c.path() + "/work"), u"C:\\work");
}

TEST_F(Drives, DriveFactsComeFromTheSetting) {
  // Bit 0 is A:, so C: is bit 2, D: is bit 3 and the built-in Z: is bit 25. The share has no
  // letter and sets no bit.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 25));
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA("d:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeW(u"\\\\srv\\share\\"), DRIVE_REMOTE);
  // The call wants the root of a drive, so an existing folder below it is answered like a drive
  // that does not exist.
  EXPECT_EQ(GetDriveTypeW(u"C:\\work\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_NO_ROOT_DIR);
  DWORD spc, bps, freec, total;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"D:\\", &spc, &bps, &freec, &total));
  EXPECT_EQ(bps, 2048u);
  EXPECT_FALSE(GetDiskFreeSpaceW(u"C:\\work\\", &spc, &bps, &freec, &total));
  // Free space is likewise asked of a root; here the failure has an error code of its own.
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT);
  WCHAR root[64];
  ASSERT_TRUE(GetVolumePathNameW(u"\\\\?\\C:\\work\\x", root, 64));
  // The "\\\\?\\" prefix of the question is kept in the answer.
  EXPECT_EQ(std::u16string(root), u"\\\\?\\C:\\");
}

TEST_F(Drives, ListingsMatchWildcardsAndGiveShortNames) {
  std::ofstream(c.file("work/Long Name.document")) << "x";
  std::ofstream(c.file("work/Long Name.docx")) << "y";
  std::ofstream(c.file("work/SHORT.TXT")) << "z";
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"C:\\work\\*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::u16string, std::u16string>> seen;
  // FindFirstFileW has already delivered the first entry, so it is stored before the next one is
  // fetched.
  do seen.emplace_back(fd.cFileName, fd.cAlternateFileName);
  while (FindNextFileW(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
  // An alias drops the space, takes six characters in capitals, adds a number and cuts the
  // extension to three letters. "document" and "docx" both become DOC, so the two names share a
  // group and are numbered 1 and 2 in name order. SHORT.TXT already has the 8.3 form and gets no
  // alias.
  EXPECT_EQ(seen, (std::vector<std::pair<std::u16string, std::u16string>>{
                      {u".", u""}, {u"..", u""}, {u"Long Name.document", u"LONGNA~1.DOC"},
                      {u"Long Name.docx", u"LONGNA~2.DOC"}, {u"SHORT.TXT", u""}}));
  h = FindFirstFileW(u"C:\\work\\*.TXT", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fd.cFileName), u"SHORT.TXT");
  EXPECT_FALSE(FindNextFileW(h, &fd));
  FindClose(h);
  EXPECT_EQ(FindFirstFileW(u"C:\\work\\nothing*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  char shortPath[128];
  ASSERT_GT(GetShortPathNameA("C:\\work\\Long Name.docx", shortPath, sizeof shortPath), 0u);
  EXPECT_NE(std::string(shortPath).find("LONGNA~2.DOC"), std::string::npos);
  // The alias opens the same file.
  EXPECT_NE(GetFileAttributesW(u"C:\\work\\Long Name.docx"), INVALID_FILE_ATTRIBUTES);
}

// Aliases are numbered within the names that share them, in name order,
// however the groups interleave in the folder.
TEST_F(Drives, AliasesAreNumberedWithinTheirGroup) {
  std::filesystem::create_directories(c.file("many"));
  for (int i = 0; i < 12; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    // "Report 00" to "Report 11" give twelve names for the group REPORT with TXT. The four made by
    // the next line, at 0, 3, 6 and 9, belong to DOC, because the extension is what follows the
    // last dot.
    std::ofstream(c.file("many/Report " + n + ".txt")) << "r";
    if (i % 3 == 0) std::ofstream(c.file("many/Report " + n + ".text.doc")) << "d";
  }
  std::ofstream(c.file("many/REPORT.TXT")) << "8.3";
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"C:\\many\\*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::map<std::u16string, std::u16string> alias;
  do alias[fd.cFileName] = fd.cAlternateFileName;
  while (FindNextFileW(h, &fd));
  FindClose(h);
  EXPECT_EQ(alias[u"Report 00.txt"], u"REPORT~1.TXT");
  EXPECT_EQ(alias[u"Report 08.txt"], u"REPORT~9.TXT");
  // A second digit costs a character of the base, since the part before the dot may have eight at
  // most: REPORT~9 is followed by REPOR~10.
  EXPECT_EQ(alias[u"Report 09.txt"], u"REPOR~10.TXT");
  EXPECT_EQ(alias[u"Report 11.txt"], u"REPOR~12.TXT");
  EXPECT_EQ(alias[u"Report 00.text.doc"], u"REPORT~1.DOC");
  // The fourth name of its own group, after 00, 03 and 06; the TXT names listed in between do not
  // count.
  EXPECT_EQ(alias[u"Report 09.text.doc"], u"REPORT~4.DOC");
  EXPECT_EQ(alias[u"REPORT.TXT"], u"");
  // A plain name is found by its alias too.
  h = FindFirstFileW(u"C:\\many\\REPOR~12.TXT", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fd.cFileName), u"Report 11.txt");
  FindClose(h);
}

// An alias is never what another entry of the folder is called, by its name
// or its alias, case aside: the numbering goes on to the next free "~n". So
// the short path of every entry leads back to that entry, by FindFirstFileW
// and GetLongPathNameW alike, under either family of Windows.
TEST_F(Drives, AnAliasIsNeverAnotherEntrysNameOrAlias) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // beside the folder "Stavemark"
    const char16_t* alias;           // the alias "Stavemark" gets
  } cases[] = {
      {"beside STAVEM~1", {"STAVEM~1"}, u"STAVEM~2"},
      {"beside stavem~1", {"stavem~1"}, u"STAVEM~2"},
      {"beside STAVEM~1 and STAVEM~2", {"STAVEM~1", "STAVEM~2"}, u"STAVEM~3"},
      {"beside STAVEM~1 and Stavemark 2", {"STAVEM~1", "Stavemark 2"}, u"STAVEM~2"},
  };
  int folder = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string leaf = "case" + std::to_string(folder++);
    fs::create_directories(c.file(leaf + "/Stavemark"));
    std::vector<std::string> entries = {"Stavemark"};
    for (const std::string& name : k.files) {
      std::ofstream(c.file(leaf + "/" + name)) << name;
      entries.push_back(name);
    }
    const std::u16string base = u"C:\\" + win32::Utf8ToWide(leaf) + u"\\";
    for (const char* flavour : {"9x", "nt"}) {
      SCOPED_TRACE(flavour);
      // The flavour holds for this turn of the loop, so the same folder is looked at under both
      // families.
      stvtest::WindowsFlavour pinned(flavour);
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW((base + u"Stavemark").c_str(), &fd);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      FindClose(h);
      EXPECT_EQ(std::u16string(fd.cAlternateFileName), k.alias);
      for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        const std::u16string path = base + win32::Utf8ToWide(entry);
        WCHAR shortPath[MAX_PATH], longPath[MAX_PATH];
        const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
        ASSERT_GT(n, 0u);
        // A result as large as the buffer would mean that the path did not fit, so a length below
        // it shows that the path is complete.
        ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
        h = FindFirstFileW(shortPath, &fd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << win32::WideToUtf8(shortPath);
        EXPECT_EQ(win32::WideToUtf8(fd.cFileName), entry) << win32::WideToUtf8(shortPath);
        // The short path must lead to one entry. A second match would mean that it is also another
        // entry's name or alias.
        EXPECT_FALSE(FindNextFileW(h, &fd));
        FindClose(h);
        const DWORD m = GetLongPathNameW(shortPath, longPath, MAX_PATH);
        EXPECT_EQ(std::u16string(longPath, m), path);
        // Checks the same thing by identity: both spellings must reach one object, whatever their
        // text.
        EXPECT_TRUE(win32::NamesSameObject(path, shortPath)) << win32::WideToUtf8(shortPath);
      }
    }
  }
}

// Aliases of names that share no "~n" group may still meet once a number
// takes a character of the base ("REPOR~10.TXT"); the later one moves on.
TEST_F(Drives, AliasesOfDifferentGroupsNeverMeet) {
  fs::create_directories(c.file("groups"));
  // Ten names in each group bring both to a tenth alias. The Report names use REPORT~1 to REPORT~9
  // and then REPOR~10. The Reporx names use REPORX~1 to REPORX~9, and their tenth would be
  // REPOR~10 as well, so it has to take a later number.
  for (int i = 0; i < 10; ++i) {
    std::ofstream(c.file("groups/Report " + std::to_string(i) + ".txt")) << "r";
    std::ofstream(c.file("groups/Reporx " + std::to_string(i) + ".txt")) << "x";
  }
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"C:\\groups\\*.txt", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::map<std::u16string, std::u16string> owner;
  do {
    std::u16string alias = fd.cAlternateFileName;
    // Put into capitals first, because two aliases that differ in case alone would still be the
    // same name to Windows.
    for (char16_t& ch : alias) ch = win32::NameUpper(ch);
    // emplace refuses a key that is already there, so a false result means two entries with one
    // alias; the message then names both.
    EXPECT_TRUE(owner.emplace(alias, fd.cFileName).second)
        << win32::WideToUtf8(fd.cFileName) << " and " << win32::WideToUtf8(owner[alias]) << " share "
        << win32::WideToUtf8(alias);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // Ten names of each kind, none of them in 8.3 form, must give twenty different aliases.
  EXPECT_EQ(owner.size(), 20u);
  for (const auto& [alias, name] : owner) {
    const std::u16string path = u"C:\\groups\\" + name;
    WCHAR shortPath[MAX_PATH];
    const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(win32::NamesSameObject(path, shortPath)) << win32::WideToUtf8(shortPath);
  }
}

// A plain name names one entry: "[" and "]" are name characters like any
// other, the name spelt exactly wins over its case twins, and a name that
// only case-blindly matches several entries names none of them. Only "*"
// and "?" are wildcards.
TEST_F(Drives, PlainNamesFindThemselvesAndOnlyStarAndQuestionMarkAreWildcards) {
  fs::create_directories(c.file("names"));
  // WORK and Work are two files here because the host tells case apart. The test needs a temporary
  // folder on a file system that does so.
  for (const char* name : {"backup1.vkz", "backup[1].vkz", "only[2].vkz", "a]b", "WORK", "Work"})
    std::ofstream(c.file(std::string("names/") + name)) << name;
  struct Case {
    const char16_t* leaf;
    const char16_t* found;      // the one entry found, or null
    const char16_t* shortName;  // the last part of its short form
  } cases[] = {
      {u"backup1.vkz", u"backup1.vkz", u"backup1.vkz"},
      {u"backup[1].vkz", u"backup[1].vkz", u"BACKUP~1.VKZ"},
      {u"BACKUP~1.VKZ", u"backup[1].vkz", u"BACKUP~1.VKZ"},
      {u"only[2].vkz", u"only[2].vkz", u"ONLY_2~1.VKZ"},
      {u"ONLY[2].VKZ", u"only[2].vkz", u"ONLY_2~1.VKZ"},
      {u"a]b", u"a]b", u"A_B~1"},
      {u"WORK", u"WORK", u"WORK"},
      {u"Work", u"Work", u"Work"},
      {u"work", nullptr, nullptr},
      {u"backup[2].vkz", nullptr, nullptr},
  };
  // "ONLY[2].VKZ" finds its file because that is the one name it matches without case. "work"
  // matches WORK and Work equally and neither exactly, so it finds nothing.
  for (const Case& k : cases) {
    const std::u16string path = std::u16string(u"C:\\names\\") + k.leaf;
    SCOPED_TRACE(win32::WideToUtf8(path));
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    WCHAR shortPath[MAX_PATH];
    const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (k.found == nullptr) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << win32::WideToUtf8(fd.cFileName);
      EXPECT_EQ(n, 0u);
      // The last call made was GetShortPathNameW, so this is its error and not that of the search
      // above.
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(fd.cFileName), k.found);
    EXPECT_FALSE(FindNextFileW(h, &fd));
    FindClose(h);
    EXPECT_EQ(std::u16string(shortPath, n), std::u16string(u"C:\\names\\") + k.shortName);
  }

  struct Listing {
    const char16_t* pattern;
    std::vector<std::u16string> names;
  } listings[] = {
      {u"*[*", {u"backup[1].vkz", u"only[2].vkz"}},
      {u"*]*", {u"a]b", u"backup[1].vkz", u"only[2].vkz"}},
      {u"backup?1?.vkz", {u"backup[1].vkz"}},
      {u"w*", {u"WORK", u"Work"}},
      {u"*.*", {u".", u"..", u"WORK", u"Work", u"a]b", u"backup1.vkz", u"backup[1].vkz", u"only[2].vkz"}},
  };
  for (const Listing& l : listings) {
    SCOPED_TRACE(win32::WideToUtf8(l.pattern));
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((std::u16string(u"C:\\names\\") + l.pattern).c_str(), &fd);
    // The search may fail, and the list then stays empty; the comparison below reports that as a
    // difference.
    if (h != INVALID_HANDLE_VALUE) {
      do names.emplace_back(fd.cFileName);
      while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    EXPECT_EQ(names, l.names);
  }
}

// Characters 1 to 31 are in no Windows name: a host file whose name holds
// one is neither listed nor found by a plain name or a path.
TEST_F(Drives, NamesWithControlCharactersAreRefused) {
  fs::create_directories(c.file("odd"));
  std::ofstream(c.file("odd/a\nb")) << "x";
  std::ofstream(c.file("odd/tab\tname")) << "x";
  std::vector<std::u16string> listed;
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(u"C:\\odd\\*", &found);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  do listed.emplace_back(found.cFileName);
  while (FindNextFileW(listing, &found));
  FindClose(listing);
  // The two dot entries show that the listing itself worked and left out just the odd files.
  EXPECT_EQ(listed, (std::vector<std::u16string>{u".", u".."}));
  // The third path has the control character in a folder part and not in the last one; the error
  // must be the same.
  for (const char16_t* path : {u"C:\\odd\\a\nb", u"C:\\odd\\tab\tname", u"C:\\odd\\a\nb\\x"}) {
    SCOPED_TRACE(win32::WideToUtf8(path));
    WIN32_FIND_DATAW fd;
    EXPECT_EQ(FindFirstFileW(path, &fd), INVALID_HANDLE_VALUE);
    // ERROR_INVALID_NAME and not ERROR_FILE_NOT_FOUND, although the files do exist on the host:
    // the name is refused before it is looked up.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    WCHAR shortPath[MAX_PATH];
    EXPECT_EQ(GetShortPathNameW(path, shortPath, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
}

TEST_F(Drives, FullPathNameAnswersThePartAfterTheLastSeparator) {
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\work"));
  WCHAR buf[MAX_PATH];
  LPWSTR part = nullptr;
  // The file does not exist and need not: the call joins the text to the current folder. `part`
  // points into `buf`, so it is valid as long as the buffer is.
  DWORD n = GetFullPathNameW(u"sub\\file.txt", MAX_PATH, buf, &part);
  EXPECT_EQ(std::u16string(buf, n), u"C:\\work\\sub\\file.txt");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::u16string(part), u"file.txt");
  // The current folder belongs to the whole process. It is moved to Z:, which needs no setting,
  // because C: loses its folder when the fixture ends.
  SetCurrentDirectoryW(u"Z:\\");
}

TEST_F(Drives, ShellNamesTypesAndImagesByKind) {
  std::ofstream(c.file("work/report.txt")) << "x";
  std::ofstream(c.file("work/setup.exe")) << "x";
  std::ofstream(c.file("work/README")) << "x";
  // Replaces the setting from SetUp to give C: a label, which becomes part of the name shown for
  // the drive; D: has none and is shown by its kind.
  setenv("STAVEMARK_DRIVES", ("C=" + c.path() + ",label=SYSTEM;D=" + d.path() + ",cdrom").c_str(), 1);
  struct Case {
    const char16_t* path;
    UINT flags;
    const char16_t* display;
    const char16_t* type;
    int image;
  } cases[] = {
      {u"C:\\", 0, u"SYSTEM (C:)", u"Local Disk", 4},
      {u"D:\\", 0, u"CD Drive (D:)", u"CD Drive", 6},
      {u"C:\\work", 0, u"work", u"File Folder", 1},
      {u"C:\\work", SHGFI_OPENICON, u"work", u"File Folder", 2},
      {u"C:\\work\\report.txt", 0, u"report.txt", u"TXT File", 8},
      {u"C:\\work\\setup.exe", 0, u"setup.exe", u"EXE File", 9},
      {u"C:\\work\\README", 0, u"README", u"File", 8},
      {CSIDL_DRIVES_PATH, 0, u"My Computer", u"System Folder", 0},
  };
  HIMAGELIST system = nullptr;
  for (const Case& k : cases) {
    SHFILEINFOW info;
    auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(k.path, 0, &info, sizeof info, k.flags | SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME | SHGFI_TYPENAME));
    ASSERT_NE(list, nullptr);
    if (system == nullptr) system = list;
    // The handle returned is that of the shared system list. It must be the same for every path,
    // since the icon number is an index into it.
    EXPECT_EQ(list, system);
    EXPECT_EQ(std::u16string(info.szDisplayName), k.display);
    EXPECT_EQ(std::u16string(info.szTypeName), k.type);
    EXPECT_EQ(info.iIcon, k.image);
  }
  // The same answers through an item-id list; nothing for what is not there.
  LPITEMIDLIST list = ILCreateFromPathW(u"C:\\work\\report.txt");
  SHFILEINFOW info;
  // With SHGFI_PIDL the first argument is read as an item-id list instead of text, hence the cast.
  EXPECT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(list), 0, &info, sizeof info, SHGFI_PIDL), 0u);
  EXPECT_EQ(std::u16string(info.szTypeName), u"TXT File");
  ILFree(list);
  EXPECT_EQ(SHGetFileInfoW(u"C:\\work\\missing.txt", 0, &info, sizeof info, 0), 0u);
  // Every image of the list gives a 16 by 16 icon of its own; others none.
  HICON folder = ImageList_GetIcon(system, 1, ILD_NORMAL), open = ImageList_GetIcon(system, 2, ILD_NORMAL);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(win32::IconPixels(folder)->width, 16);
  EXPECT_NE(win32::IconPixels(folder)->pixels, win32::IconPixels(open)->pixels);
  // The count is one past the last index, so it is the smallest number without an image.
  EXPECT_EQ(ImageList_GetIcon(system, ImageList_GetImageCount(system), ILD_NORMAL), nullptr);
  EXPECT_EQ(ImageList_GetIcon(nullptr, 1, ILD_NORMAL), nullptr);
  // ImageList_GetIcon makes a new icon for its caller, who has to destroy it; the list keeps its
  // own images.
  DestroyIcon(folder);
  DestroyIcon(open);
}

TEST(Recorded, RestartAndRenameAtRestartAreRecordedNotDone) {
  stvtest::TempDir home;
  setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  const stvtest::WindowsFlavour xp("xp");
  std::ofstream(home.file("keep.txt")) << "still here";
  std::u16string from = win32::HostToWindows(home.file("keep.txt"));
  // A null target together with the delay flag asks for deletion at the next start. In the record
  // the target is therefore empty, and the flag shows as 4.
  EXPECT_TRUE(MoveFileExW(from.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
  // A name with a line break is no name: it would write a line of its own.
  const std::u16string forged = from + u"\nMoveFileEx Z:\\etc\\passwd||5\nZ:\\x";
  EXPECT_FALSE(MoveFileExW(forged.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  auto calls = win32::RecordedRestartCalls();
  // Two entries and not three: the refused name must leave no trace in the record.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "MoveFileEx " + win32::WideToUtf8(from) + "||4");
  // EWX_REBOOT is 2 and EWX_FORCE is 4, together 6.
  EXPECT_EQ(calls[1], "ExitWindowsEx 6");
  EXPECT_TRUE(fs::exists(home.file("keep.txt")));
}

TEST(Recorded, PrivilegesAreLookedUpAndAdjusted) {
  const stvtest::WindowsFlavour nt("nt");  // 9x has no tokens
  stvtest::TempDir home;
  setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  // One privilege with its id still zero; the look-up below fills it in.
  TOKEN_PRIVILEGES tp{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid));
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &tp.Privileges[0].Luid));
  // Looked up again because the failed call was given the same id to write to, and the next step
  // needs the right one.
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid));
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  // AdjustTokenPrivileges can return true without having granted everything, so success is known
  // only from the last error.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(token);
  // The adjustment is recorded under the privilege's name, found again from its id, with
  // SE_PRIVILEGE_ENABLED as 2. The look-ups leave no entry.
  EXPECT_EQ(win32::RecordedRestartCalls(), std::vector<std::string>{"AdjustTokenPrivileges SeShutdownPrivilege 2"});
}

TEST(CodePages, AnsiRoundTripAndReplacement) {
  WCHAR wide[8];
  // A length of -1 means up to and including the terminator, so four characters count as 5.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xe9", -1, wide, 8), 5);
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
  char back[8];
  // The Chinese character has no place in the ANSI code page and becomes "?". With "!" and the
  // terminator that makes 3 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4e2d!", -1, back, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(back, "?!");
  // Eight characters are needed with the terminator and three are offered, so the call returns 0
  // instead of a shortened text.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "toolong", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  WCHAR up[] = u"stra\u00dfe \u00e9";
  // The length is 8 characters, without the terminator. The sharp s stays as it is, because its
  // capital form would be two letters and the conversion works in place.
  CharUpperBuffW(up, 8);
  EXPECT_EQ(std::u16string(up), u"STRA\u00dfE \u00c9");
}

}  // namespace

namespace {

TEST(Processes, ToolhelpListsThisProcessWithItsProgram) {
  stvtest::WindowsFlavour flavour("xp");
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  // The size member comes first and has to be set before the first call, as for the module entry
  // below.
  PROCESSENTRY32W e{sizeof e};
  bool found = false;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (e.th32ProcessID == GetCurrentProcessId()) found = std::u16string(e.szExeFile) == u"win32_standin_test";
  CloseHandle(snap);
  EXPECT_TRUE(found);
  HANDLE mods = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  MODULEENTRY32W m{sizeof m};
  ASSERT_TRUE(Module32FirstW(mods, &m));
  EXPECT_NE(std::u16string(m.szExePath).find(u"win32_standin_test"), std::u16string::npos);
  CloseHandle(mods);
  flavour.use("nt4");
  // NT 4 has no process snapshots, so the call fails as a whole here, whereas the profile table
  // above looks at the wide function alone.
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
}

}  // namespace
