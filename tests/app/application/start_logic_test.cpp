// Start-up logic without a display: the command line, shell commands, the
// installation state and the archive settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/wizard/archive_settings.h"
#include "app/application/command_line.h"
#include "app/application/shell_command.h"
#include "platform/win32/registry.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_catalogue.h"

namespace {

// Checks how a start-up command is built from program arguments and registry keys, and how the
// installation state and the archive settings are read from stored text. The command tests write a
// key with putCommand, run scan on a made-up command line, then look at the mode, the path and
// whether the key is gone. Reading a valid shell command deletes its key, so a test that needs the
// same name again has to write it again. The remaining tests are tables of stored texts with the
// values expected from them.
constexpr char kCommands[] = "Software\\Korvane\\Stavemark\\ShellCommand";

class StartLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture is built anew for each test, so every test runs with its own directory as
    // STAVEMARK_HOME.
    setenv("STAVEMARK_HOME", home.path().c_str(), 1);
    stvtest::install_ui_catalogue();
  }

  // A shell command key with the values given (a missing value is left out).
  static void putCommand(const std::string& name, const uint32_t* opCode, const std::string* parameters,
                         bool terminated = true) {
    HKEY key = nullptr;
    const std::string path = std::string(kCommands) + "\\" + name;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (opCode != nullptr)
      RegSetValueExA(key, "OpCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(opCode), sizeof *opCode);
    // The registry keeps the byte count it is given. With terminated false the count stops before
    // the closing null, which lets a test store a string that has no end mark.
    if (parameters != nullptr)
      RegSetValueExA(key, "Parameters", 0, REG_SZ, reinterpret_cast<const BYTE*>(parameters->c_str()),
                     static_cast<DWORD>(parameters->size() + (terminated ? 1 : 0)));
    RegCloseKey(key);
  }

  // Any failure to open the key counts as absent. The handle is closed again, so the check does
  // not keep the key open.
  static bool keyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  static StartCommand scan(std::vector<std::string> arguments) {
    // The program name takes index 0, as in a real argv. It is inserted before the pointers are
    // collected, because an insertion moves the strings and would leave earlier pointers dangling.
    arguments.insert(arguments.begin(), "stvmark");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    // The closing null is in the array but not in the count, which is taken from the arguments.
    argv.push_back(nullptr);
    StartCommand start;
    scanCommandLine(static_cast<int>(arguments.size()), argv.data(), start);
    return start;
  }

  // "(none)" keeps a missing path apart from an empty one: "/mount:" with nothing after it gives
  // mode 1 and an empty path.
  static std::string path(const StartCommand& s) { return s.startArchivePath ? s.startArchivePath.get() : "(none)"; }

  stvtest::TempDir home;
};

TEST_F(StartLogic, CommandLineCases) {
  // The two lengths sit on either side of the path limit: 259 characters and a terminator fill 260
  // places and are accepted, while 260 characters are refused and leave mode 0 without a path.
  const std::string longPath = "/mount:" + std::string(260, 'a');
  const std::string fitting = std::string(259, 'b');
  struct Case {
    std::vector<std::string> arguments;
    uint8_t mode;
    std::string path;
    bool dismount;
  } cases[] = {
      {{}, 0, "(none)", false},
      {{"/mount:D:\\a.vkz"}, 1, "D:\\a.vkz", false},
      {{"-dismount", "/mount:D:\\a.vkz"}, 0, "(none)", true},
      {{"/mount:D:\\a.vkz", "-dismount"}, 1, "D:\\a.vkz", false},
      {{"x/mount:D:\\a.vkz"}, 0, "(none)", false},
      {{"-Dismount"}, 0, "(none)", false},
      {{"/mount:"}, 1, "", false},
      {{"/mount:" + fitting}, 1, fitting, false},
      {{longPath}, 0, "(none)", false},
      {{"/shell:missing"}, 0, "(none)", false},
  };
  // Between a mount and a dismount the first one given wins: "-dismount" before "/mount:" leaves
  // mode 0 and no path, and the reverse order mounts without a dismount request. The switches must
  // match exactly, in case and from the first character.
  for (const Case& c : cases) {
    StartCommand start = scan(c.arguments);
    std::string shown = c.arguments.empty() ? "(no arguments)" : c.arguments[0].substr(0, 30);
    EXPECT_EQ(start.startMode, c.mode) << shown;
    EXPECT_EQ(path(start), c.path) << shown;
    EXPECT_EQ(start.dismountRequested, c.dismount) << shown;
  }
}

TEST_F(StartLogic, ShellCommandsAreReadOnceAndTheLastWins) {
  const uint32_t restore = 2, create = 0x103;
  const std::string first = "C:\\first.vkz", second = "C:\\second.vkz";
  putCommand("one", &restore, &first);
  putCommand("two", &create, &second);
  // Both keys are read and deleted, also the first one, whose mode and path are then replaced by
  // those of the second.
  StartCommand start = scan({"/shell:one", "/shell:two"});
  EXPECT_EQ(start.startMode, 3) << "the low byte of 0x103";
  EXPECT_EQ(path(start), second);
  EXPECT_FALSE(keyExists(std::string(kCommands) + "\\one"));
  EXPECT_FALSE(keyExists(std::string(kCommands) + "\\two"));
  // Read once: a second start finds nothing.
  StartCommand again = scan({"/shell:two"});
  EXPECT_EQ(again.startMode, 0);
}

TEST_F(StartLogic, ShellCommandWithoutParametersGivesTheModeOnly) {
  const uint32_t explore = 1;
  putCommand("bare", &explore, nullptr);
  StartCommand start = scan({"/shell:bare"});
  EXPECT_EQ(start.startMode, 1);
  EXPECT_EQ(path(start), "(none)");
  EXPECT_FALSE(keyExists(std::string(kCommands) + "\\bare"));
  // Without an operation code: a plain start, also after an earlier command,
  // and the key is gone all the same.
  const std::string parameters = "C:\\x.vkz";
  putCommand("nocode", nullptr, &parameters);
  putCommand("earlier", &explore, &parameters);
  // The first command sets mode 1 and a path, and the second has parameters but no operation code.
  // The result is mode 0 and no path, so the second command clears what the first one set and its
  // own parameters are not used.
  StartCommand plain = scan({"/shell:earlier", "/shell:nocode"});
  EXPECT_EQ(plain.startMode, 0);
  EXPECT_EQ(path(plain), "(none)");
  EXPECT_FALSE(keyExists(std::string(kCommands) + "\\nocode"));
}

// The name picks which key is opened with full access and deleted.
TEST_F(StartLogic, BadShellCommandNamesAreIgnored) {
  const uint32_t create = 3;
  const std::string parameters = "C:\\p.vkz";
  putCommand("keep", &create, &parameters);
  // An empty name would address the ShellCommand key itself, and "keep\" could still reach the key
  // below it. If one of these names were let through to "keep", the mode would become 3 instead of
  // 0. The 256 characters are one more than the longest valid name, which is checked after the
  // loop.
  for (const std::string& name : {std::string(""), std::string("\\"), std::string("keep\\"),
                                  std::string("..\\keep"), std::string("."), std::string(".."),
                                  std::string(256, 'k')}) {
    StartCommand start = scan({"/shell:" + name});
    EXPECT_EQ(start.startMode, 0) << "name \"" << name.substr(0, 10) << "\"";
    EXPECT_TRUE(keyExists(kCommands)) << "ShellCommand itself stays";
    EXPECT_TRUE(keyExists(std::string(kCommands) + "\\keep"));
  }
  EXPECT_TRUE(shellCommandNameValid(std::string(255, 'k').c_str()));
  EXPECT_FALSE(shellCommandNameValid(nullptr));
}

TEST_F(StartLogic, ParametersAreBoundedAndAlwaysTerminated) {
  const uint32_t restore = 2;
  const std::string unterminated = "C:\\no-terminator.vkz";
  // The value is stored without its closing null, so the path can only come out equal if the
  // reader ends the string itself.
  putCommand("cut", &restore, &unterminated, false);
  StartCommand start = scan({"/shell:cut"});
  EXPECT_EQ(path(start), unterminated);

  // These 102400 characters lie past the bound. Only the path is dropped: the operation code still
  // sets mode 2 and the key is still deleted.
  const std::string huge(100 * 1024, 'x');
  putCommand("huge", &restore, &huge);
  start = scan({"/shell:huge"});
  EXPECT_EQ(start.startMode, 2);
  EXPECT_EQ(path(start), "(none)") << "a value past the bound is not used";
  EXPECT_FALSE(keyExists(std::string(kCommands) + "\\huge"));

  // Exactly the limit, and without a terminator, is the longest value that must come back whole.
  const std::string longest(kShellParametersLimit, 'y');
  putCommand("longest", &restore, &longest, false);
  start = scan({"/shell:longest"});
  EXPECT_EQ(path(start), longest);
}

TEST_F(StartLogic, InstallationState) {
  // With STAVEMARK_WINDOWS set to "9x" both questions are answered with true, whatever the key
  // holds.
  const bool nine = std::getenv("STAVEMARK_WINDOWS") != nullptr && std::string(std::getenv("STAVEMARK_WINDOWS")) == "9x";
  struct Case {
    const char* value;  // null: no key
    bool installing, removing;
  } cases[] = {
      {nullptr, true, true}, {"1", false, true}, {"0", true, false}, {"1 ", true, true}, {"", true, true}, {"2", true, true},
  };
  // Only the exact texts "1" and "0" give a false answer: "1" when asked with true, "0" when asked
  // with false. No key, an empty value, "2" and "1 " with a trailing space give true both times.
  for (const Case& c : cases) {
    // The key left by the previous case is removed first, so that a null value really means no
    // key.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Stavemark");
    if (c.value != nullptr) {
      HKEY key = nullptr;
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Stavemark", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      // The empty value name writes the key's default value.
      RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                     static_cast<DWORD>(std::strlen(c.value) + 1));
      RegCloseKey(key);
    }
    const char* shown = c.value != nullptr ? c.value : "(no key)";
    EXPECT_EQ(isInstallComplete(true), nine || c.installing) << shown;
    EXPECT_EQ(isInstallComplete(false), nine || c.removing) << shown;
  }
}

TEST_F(StartLogic, ArchiveSettings) {
  struct Case {
    const char* compression;
    const char* splitSize;
    int32_t level;
    int64_t size;
  } cases[] = {
      {nullptr, nullptr, 3, 1048576},
      {"12", "-1", 9, 65536},
      {"-1", "3221225472", 0, 3221225472LL},
      {"5", "4294967296", 5, 4294967296LL},
      {"x", "abc", 3, 1048576},
      {"7 ", "0", 7, 0},
      {"", "12abc", 3, 1048576},
  };
  // A missing or unreadable text gives the defaults, level 3 and size 1048576. Numbers out of
  // range are moved to the nearest bound: level "12" becomes 9, level "-1" becomes 0 and size "-1"
  // becomes 65536, yet a size of "0" stays 0. A trailing space is accepted, as in "7 ", but
  // trailing letters are not, as in "12abc".
  for (const Case& c : cases) {
    // A new store for each case keeps an entry of one case from standing in for one that the next
    // leaves out.
    FX::FXRegistry store;
    if (c.compression != nullptr) store.writeStringEntry("SETTINGS", "Compression", c.compression);
    if (c.splitSize != nullptr) store.writeStringEntry("SETTINGS", "SplitSize", c.splitSize);
    const ArchiveSettings s = readArchiveSettings(store);
    EXPECT_EQ(s.compressionLevel, c.level) << (c.compression ? c.compression : "(none)");
    EXPECT_EQ(s.splitSize, c.size) << (c.splitSize ? c.splitSize : "(none)");
    EXPECT_EQ(s.splitType, 0);
    EXPECT_EQ(s.removableFileName.toUtf8(), "untitled");
  }
  // Written as 64-bit decimal text, read back whole.
  FX::FXRegistry store;
  // 3221225472 is above 2147483647, the largest signed 32-bit value, so a 32-bit step on the way
  // out or back would change it.
  writeSettingNumber(store, "SplitSize", 3221225472LL);
  EXPECT_STREQ(store.readStringEntry("SETTINGS", "SplitSize", ""), "3221225472");
  EXPECT_EQ(readArchiveSettings(store).splitSize, 3221225472LL);
}

}  // namespace
