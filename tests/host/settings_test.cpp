// The settings store over the registry stand-in, across processes, and its file hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "library/settings.h"
#include "platform/win32/registry.h"
#include "tests/host/host_drive.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

// Exercises the FXKRegistry store: readAll fills it, entries change in memory, and writeAll puts
// them back into the registry. The tests prepare and inspect keys directly with the Reg functions,
// so that they see what was really written and not what the store remembers. The file tests use
// the store's line and text helpers on a temporary drive.
class Settings : public ::testing::Test {
 protected:
  // Child processes inherit this variable, so the probe programs that a test starts work with the
  // same fresh folder as the test.
  void SetUp() override { setenv("STAVEMARK_HOME", home.path().c_str(), 1); }
  // Sets a string value under the root, making the key.
  static void put(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& value) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The size of a REG_SZ value is in bytes and includes the terminator: "9" takes (1 + 1) * 2 =
    // 4.
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(k);
  }
  static bool has(HKEY root, const char16_t* key, const char16_t* name) {
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // With no data buffer the query reports just whether the value exists, and its size.
    bool found = RegQueryValueExW(k, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(k);
    return found;
  }
  stvtest::TempDir home;
};

TEST_F(Settings, WrittenSettingsAreReadBackByAnotherProcess) {
  stvtest::run_checked({SETTINGS_PROBE, "write", "SETTINGS", "WorkDirectory", "C:\\Images \xc3\xa9t\xc3\xa9"});
  EXPECT_EQ(stvtest::run_checked({SETTINGS_PROBE, "read", "SETTINGS", "WorkDirectory"}).out,
            "C:\\Images \xc3\xa9t\xc3\xa9");
  // The key is built from the second constructor argument, then the first, then the section:
  // Software\Korvane\Stavemark\SETTINGS.
  EXPECT_TRUE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\SETTINGS", u"WorkDirectory"));
  FXKRegistry store(FXWString(u"Stavemark"), FXWString(u"Korvane"));
  EXPECT_TRUE(store.readAll());
  EXPECT_STREQ(store.readStringEntry("SETTINGS", "WorkDirectory", ""), "C:\\Images \xc3\xa9t\xc3\xa9");
}

TEST_F(Settings, MachineValuesAreDefaultsThatTheUserOverrides) {
  put(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\Stavemark\\SETTINGS", u"Compression", u"9");
  put(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\Stavemark\\SETTINGS", u"SplitType", u"2");
  put(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\SETTINGS", u"Compression", u"5");
  put(HKEY_CURRENT_USER, u"Software\\Desktop\\COLORS", u"Base", u"grey");
  FXKRegistry store(FXWString(u"Stavemark"), FXWString(u"Korvane"));
  ASSERT_TRUE(store.readAll());
  // Compression is set in both places and the user's 5 beats the machine's 9. SplitType exists for
  // the machine alone and gives 2. Base comes from the shared Desktop key, and SplitSize is set
  // nowhere, so the caller's default is returned.
  EXPECT_EQ(store.readIntEntry("SETTINGS", "Compression", 3), 5);
  EXPECT_EQ(store.readIntEntry("SETTINGS", "SplitType", 0), 2);
  EXPECT_STREQ(store.readStringEntry("COLORS", "Base", ""), "grey");
  EXPECT_EQ(store.readIntEntry("SETTINGS", "SplitSize", 1048576), 1048576);
  // A change is needed here, because writeAll leaves the registry alone when nothing was altered.
  store.writeIntEntry("SETTINGS", "Width", 640);
  ASSERT_TRUE(store.writeAll());
  // Only the user's own entries go back, and nothing lands in the shared keys.
  EXPECT_TRUE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\SETTINGS", u"Width"));
  EXPECT_TRUE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\SETTINGS", u"Compression"));
  // A machine default copied into the user's key would from then on hide later changes to the
  // machine value.
  EXPECT_FALSE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\SETTINGS", u"SplitType"));
  EXPECT_FALSE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\COLORS", u"Base"));
}

TEST_F(Settings, DeletedEntriesDoNotComeBack) {
  put(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\OLD", u"Gone", u"x");
  FXKRegistry store(FXWString(u"Stavemark"), FXWString(u"Korvane"));
  store.readAll();
  store.deleteSection("OLD");
  store.writeStringEntry("NEW", "Here", "y");
  ASSERT_TRUE(store.writeAll());
  // writeAll must also remove what the store no longer holds; if it just set the remaining
  // entries, the next readAll would bring "Gone" back.
  EXPECT_FALSE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\OLD", u"Gone"));
  EXPECT_TRUE(has(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark\\NEW", u"Here"));
}

TEST_F(Settings, NothingChangedWritesNothing) {
  FXKRegistry store(FXWString(u"Stavemark"), FXWString(u"Korvane"));
  // False means here that no settings were found. The store stays usable, and writeAll below still
  // succeeds.
  EXPECT_FALSE(store.readAll());
  EXPECT_TRUE(store.writeAll());
  HKEY k;
  // Not even the outer key may be created when there is nothing to save.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Korvane", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST(SettingsFiles, ReadLineSplitsLinesAndLongLines) {
  hosttest::TempDrive t;
  t.put("s.ini", "a\r\nb");
  t.put("long.ini", "abcdefghij\n");
  FXKRegistry store(FXWString(u"A"), FXWString(u""));
  std::unique_ptr<i_file> f(store.openRead(FXWString(u"T:\\s.ini")));
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_TRUE(FXKRegistry::readLine(buf, sizeof buf, f.get()));
  EXPECT_STREQ(buf, "a");
  // The last line has no line end and is still delivered as a line; the call after it reports the
  // end.
  EXPECT_TRUE(FXKRegistry::readLine(buf, sizeof buf, f.get()));
  EXPECT_STREQ(buf, "b");
  EXPECT_FALSE(FXKRegistry::readLine(buf, sizeof buf, f.get()));
  EXPECT_EQ(f->status, status_end);
  std::unique_ptr<i_file> g(store.openRead(FXWString(u"T:\\long.ini")));
  // Five bytes hold four characters and the terminator. A longer line is not cut off: the next
  // call continues where this one stopped, so "abcdefghij" gives "abcd" and then "efgh".
  char four[5];
  EXPECT_TRUE(FXKRegistry::readLine(four, sizeof four, g.get()));
  EXPECT_STREQ(four, "abcd");
  EXPECT_TRUE(FXKRegistry::readLine(four, sizeof four, g.get()));
  EXPECT_STREQ(four, "efgh");
}

TEST(SettingsFiles, ShortWriteSetsDiskFull) {
  hosttest::TempDrive t("quota=4");
  FXKRegistry store(FXWString(u"A"), FXWString(u""));
  std::unique_ptr<o_file> f(store.openWrite(FXWString(u"T:\\s.ini")));
  ASSERT_NE(f, nullptr);
  FXKRegistry::writeText("ab", f.get());
  // The newline is the two bytes CR LF, so "ab" and the newline fill the quota of 4 exactly and
  // the status is still ok.
  FXKRegistry::writeNewline(f.get());
  EXPECT_EQ(f->status, status_ok);
  FXKRegistry::writeText("toolong", f.get());
  EXPECT_EQ(f->status, status_disk_full);
  // close takes over the file, so the smart pointer must give it up first or it would be deleted
  // twice.
  FXKRegistry::close(f.release(), true);
  EXPECT_EQ(t.get("s.ini"), "ab\r\n");
}

TEST(AppendBounded, StopsAtTheLimitOrTheTerminator) {
  char buf[64] = "STAVEMARK";
  // The limit counts the characters appended, not the size of the buffer, so the caller must
  // provide the room: 9 + 27 characters and the terminator need 37 of the 64 bytes.
  EXPECT_STREQ(append_bounded(buf, "FX_DUMMY_APPLICATION_WINDOW", 256), "STAVEMARKFX_DUMMY_APPLICATION_WINDOW");
  char small[16] = "AB";
  // With a limit of 2, "CD" is added to "AB" and the result is still terminated.
  EXPECT_STREQ(append_bounded(small, "CDEFG", 2), "ABCD");
}

}  // namespace
