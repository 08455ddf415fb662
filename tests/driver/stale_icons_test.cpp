// Start-up clean-up: the drive icons of volumes named in "MountedVolumes" go,
// and the value with them; only the letters A to Z reach a key path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/volume/stale_icons.h"
#include "driver_fixture.h"
#include "platform/ring0/sim.h"
#include "platform/win32/registry.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kSettings = "Software\\Korvane\\Stavemark\\DrvSettings";
const std::string kIcons = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\";

// The letter's own key sits between the icon list and DefaultIcon; the clean-up removes only the
// DefaultIcon level.
std::string IconKey(char letter) { return kIcons + letter + "\\DefaultIcon"; }

// Any failure to open counts as absent. The handle is closed at once so that it can't hold the
// key.
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// Creates missing parents and opens a key that is already there, so each case can call it again.
void MakeKey(const std::string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  RegCloseKey(key);
}

// Asks for the size only, with no data buffer, so a value of any length or type is found.
bool ValueExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_READ, &key) != 0) return false;
  DWORD size = 0;
  const bool found = RegQueryValueExA(key, "MountedVolumes", nullptr, nullptr, nullptr, &size) == 0;
  RegCloseKey(key);
  return found;
}

// Each test gets its own registry store: ctest runs the cases side by side.
class StaleIcons : public drvtest::WithDriver {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, so that whatever it starts already sees this test's store.
    setenv("STAVEMARK_HOME", home_.path().c_str(), 1);
    WithDriver::SetUp();
  }
  stvtest::TempDir home_;
};

// Sets up four icon keys per case, writes the value, runs the clean-up and checks which icons
// remain. The length limit shows in two rows: 33 bytes delete no icon, while in 32 bytes even the
// last one, G, still counts. The value goes in both.
TEST_F(StaleIcons, LettersOfTheValueLoseTheirIconsAndTheValueGoes) {
  struct Case {
    const char* what;
    std::string value;  // empty: no value at all
    DWORD type;
    std::string gone;   // letters whose icon key is deleted
  } cases[] = {
      {"two letters", "FG", REG_BINARY, "FG"},
      {"a string with its NUL", std::string("GH\0", 3), REG_BINARY, "GH"},
      {"only A to Z count", "F\\1g*H", REG_BINARY, "FH"},
      {"up to the first zero byte", std::string("F\0G", 3), REG_BINARY, "F"},
      {"more than 32 bytes", std::string(33, 'F'), REG_BINARY, ""},
      {"exactly 32 bytes", std::string(31, 'Z') + "G", REG_BINARY, "GZ"},
      {"no value", "", REG_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeKey(kSettings);
    // Made anew for each case, since the one before has deleted some.
    for (char l : std::string("FGHZ")) MakeKey(IconKey(l));
    // An empty string skips the write, leaving the settings key without the value.
    if (!c.value.empty()) {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_ALL_ACCESS, &key), 0);
      ASSERT_EQ(RegSetValueExA(key, "MountedVolumes", 0, c.type, reinterpret_cast<const BYTE*>(c.value.data()),
                               static_cast<DWORD>(c.value.size())),
                0);
      RegCloseKey(key);
    }
    svx::ClearStaleDriveIcons();
    EXPECT_FALSE(ValueExists());
    for (char l : std::string("FGHZ"))
      EXPECT_EQ(KeyExists(IconKey(l)), c.gone.find(l) == std::string::npos) << l;
    EXPECT_TRUE(KeyExists(kIcons + "F"));  // only the icon entry itself goes
    // The clean-up must close each key it opened, also in the cases where it deletes nothing.
    EXPECT_EQ(r0sim::OpenRegistryKeys(), 0u);
  }
}

TEST_F(StaleIcons, WithoutTheSettingsKeyNothingHappens) {
  // The result is ignored: a key that is already missing serves the test as well.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettings);
  MakeKey(IconKey('F'));
  svx::ClearStaleDriveIcons();
  EXPECT_TRUE(KeyExists(IconKey('F')));
  EXPECT_EQ(r0sim::OpenRegistryKeys(), 0u);
}

}  // namespace
