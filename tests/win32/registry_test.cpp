// The registry stand-in: values of every type, sizes, enumeration, case, processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"

namespace {

// Each test gets its own store.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  }
  // Opens the key, making it and its missing parents first, and leaves it to the caller to close
  // the handle. `root` may also be an open key, and `path` is then relative to it. A failure is
  // recorded with EXPECT because ASSERT cannot be used in a function that returns a value; the
  // test goes on with a null handle.
  HKEY Create(HKEY root, const char16_t* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  stvtest::TempDir home;
  stvtest::WindowsFlavour flavour;  // the run's, unless a test picks one
};

TEST_F(Registry, ValuesOfEveryTypeRoundTrip) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Korvane\\Stavemark");
  // Five characters and the terminator make 6 units, so `sizeof text` is 12 bytes. Sizes in the
  // registry calls are bytes, not characters, and for strings they include the terminator.
  const char16_t text[] = u"Gr\u00fc\u00dfe";
  DWORD number = 0x12345678;
  // The literal adds its own zero after the written one, which gives the double zero that ends a
  // REG_MULTI_SZ list: 3+1+3+1+1 = 9 units, or 18 bytes.
  const char16_t multi[] = u"one\0two\0";
  // The blob starts with a zero byte, so code that treated the data as a string would lose it.
  const BYTE blob[] = {0, 1, 2, 255};
  ASSERT_EQ(RegSetValueExW(k, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY r;
  // The path is spelt in another case than the one it was created with, as is the value name
  // "text" below: key and value names are matched without regard to case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\korvane\\STAVEMARK", 0, KEY_READ, &r), ERROR_SUCCESS);
  BYTE buf[64];
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(r, u"text", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(std::memcmp(buf, text, sizeof text), 0);
  // `size` is the buffer's capacity going in and the data's length coming out, so it is set again
  // before each query. Left at the 4 bytes of "Number", it would make the 18 bytes of "Multi" fail
  // for lack of room.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(r, u"Number", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  DWORD back;
  // Copied out because a byte array need not be aligned for a DWORD.
  std::memcpy(&back, buf, 4);
  EXPECT_EQ(back, number);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(r, u"Multi", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::memcmp(buf, multi, sizeof multi), 0);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(r, u"Blob", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(buf, blob, sizeof blob), 0);
  RegCloseKey(r);
}

TEST_F(Registry, SmallBufferAnswersMoreDataAndTheSizeNeeded) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\T");
  const char16_t text[] = u"a longer text";
  RegSetValueExW(k, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  BYTE small[4];
  DWORD size = sizeof small;
  // The value takes 28 bytes, 13 characters and the terminator in two bytes each, and the buffer
  // holds 4. The call fails but still reports 28, so a caller can allocate and ask again.
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  size = 0;
  // A null buffer is a question about the size alone and succeeds even with a capacity of 0,
  // unlike a real buffer that is too small.
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(Registry, EnumeratesSubkeysAndValues) {
  // NT refuses to delete a key that has subkeys (Windows 9x deletes the tree).
  flavour.use("nt");
  HKEY app = Create(HKEY_CURRENT_USER, u"Software\\V\\A");
  RegCloseKey(Create(app, u"Beta"));
  RegCloseKey(Create(app, u"alpha"));
  RegCloseKey(Create(app, u"alpha\\deeper"));
  WCHAR name[64];
  std::vector<std::u16string> keys;
  for (DWORD i = 0;; ++i) {
    // The capacity goes in with room for the terminator and the length comes out without it, so it
    // must be set again on each turn. After "alpha" it would be 5, too small for the next name of
    // that length.
    DWORD n = 64;
    LONG r = RegEnumKeyExW(app, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    keys.emplace_back(name, n);
  }
  // The order ignores case: "alpha" comes before "Beta" although it was created later and "B"
  // sorts before "a" by code. "deeper" is missing because the enumeration covers direct subkeys,
  // not the levels below.
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"alpha", u"Beta"}));
  // "alpha" needs 6 characters with its terminator, so 3 are too few.
  DWORD tiny = 3;
  EXPECT_EQ(RegEnumKeyExW(app, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  const char16_t v[] = u"x";
  RegSetValueExW(app, u"first", 0, REG_SZ, reinterpret_cast<const BYTE*>(v), sizeof v);
  RegSetValueExW(app, u"second", 0, REG_SZ, reinterpret_cast<const BYTE*>(v), sizeof v);
  DWORD n = 64, type = 0, size = 0;
  ASSERT_EQ(RegEnumValueW(app, 1, name, &n, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, n), u"second");
  EXPECT_EQ(size, sizeof v);
  n = 64;
  // Two values have the indexes 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(RegEnumValueW(app, 2, name, &n, nullptr, &type, nullptr, &size), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteKeyW(app, u"alpha"), ERROR_ACCESS_DENIED);  // it still has a subkey
  EXPECT_EQ(RegDeleteKeyW(app, u"alpha\\deeper"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(app, u"ALPHA"), ERROR_SUCCESS);
  HKEY gone;
  EXPECT_EQ(RegOpenKeyExW(app, u"alpha", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  RegCloseKey(app);
}

TEST_F(Registry, AnsiEntryPointsConvertStrings) {
  HKEY k;
  // In the ANSI code page used here the byte 0xE9 is U+00E9, so the wide open below finds the key
  // made through the ANSI call.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Caf\xe9", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char value[] = "na\xefve";
  ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value), ERROR_SUCCESS);
  RegCloseKey(k);
  HKEY w;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Caf\u00e9", 0, KEY_READ, &w), ERROR_SUCCESS);
  char16_t wide[16];
  DWORD size = sizeof wide;
  ASSERT_EQ(RegQueryValueExW(w, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(wide), u"na\u00efve");
  char back[16];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(w, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_STREQ(back, value);
  // The same value is 12 bytes when read wide and 6 when read as ANSI; the size must count the
  // converted text, not what is stored.
  EXPECT_EQ(size, sizeof value);
  RegCloseKey(w);
}

TEST_F(Registry, HivesAreSeparateAndClosedHandlesAreRefused) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\OnlyHere");
  RegCloseKey(k);
  HKEY other;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\OnlyHere", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  // `k` still holds the number of the handle closed above. A second close must answer with an
  // error instead of reaching some other key.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, AnotherProcessSeesTheSameStore) {
  stvtest::run_checked({REGISTRY_PROBE, "set", "Software\\Shared", "Greeting", "hello from a child"});
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  char16_t buf[64];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(k, u"Greeting", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"hello from a child");
  const char16_t mine[] = u"and back";
  RegSetValueExW(k, u"Reply", 0, REG_SZ, reinterpret_cast<const BYTE*>(mine), sizeof mine);
  RegCloseKey(k);
  // The child is a separate program, so it can print the reply only if the value has reached the
  // shared store by the time it starts. It reads through the ANSI calls what was written here
  // through the wide ones.
  EXPECT_EQ(stvtest::run_checked({REGISTRY_PROBE, "get", "Software\\Shared", "Reply"}).out, "and back");
}

TEST_F(Registry, DamagedHiveLinesAreSkipped) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Good");
  RegCloseKey(k);
  {
    // Appending keeps the good key's lines in front of the damaged ones. The inner block closes
    // the file before the registry is asked again.
    std::FILE* f = std::fopen((home.path() + "/HKCU.reg").c_str(), "a");
    std::fputs("V zz 1 0\nK 123\nV 41 1 4\nnonsense\n", f);
    std::fclose(f);
  }
  HKEY good;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_READ, &good), ERROR_SUCCESS);
  RegCloseKey(good);
}

}  // namespace
