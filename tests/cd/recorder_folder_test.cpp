// The recorder folder setting feeds the recorder list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backup/cd/recorder_folder.h"
#include "backup/cd/recorder_list.h"
#include "platform/win32/registry.h"
#include "tests/cd/recorder_fixture.h"

namespace backupmedia {
namespace {

// Follows the recorder folder from the registry to the recorder list: without the key
// ReadRecorderFolder fails and empties a stale result, and with it the stored text comes back
// unchanged and ScanCDRecorders can use it as it stands.
TEST(RecorderFolder, DefaultValueOfTheMakersKeyNamesTheFolder) {
  stvtest::TempDir home;
  setenv("STAVEMARK_HOME", home.path().c_str(), 1);
  FXWString folder(u"stale");
  EXPECT_FALSE(ReadRecorderFolder(folder));
  EXPECT_EQ(folder.length(), 0);

  cdtest::RecorderFolder rec;
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  std::u16string value(rec.folder().text());
  // An empty value name addresses the key's default value. The size is in bytes and includes the
  // terminator, at two bytes for each UTF-16 unit.
  RegSetValueExW(k, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(k);
  ASSERT_TRUE(ReadRecorderFolder(folder));
  EXPECT_EQ(std::u16string(folder.text()), value);
  CDRecorderList list;
  ScanCDRecorders(folder, &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list.front().device, "dev=1,0,0");
}

}  // namespace
}  // namespace backupmedia
