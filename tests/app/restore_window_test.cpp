// Restoring from an archive in stvmark under a private Xvfb, driven with
// xdotool as a user would. The archives are written by the engine in the
// test set-up (a FAT16 + NTFS disk, split at 1 MiB, with a password) into a
// folder that the disk stand-in's settings file places on D:, a partition of
// a listed disk; the destinations are sfdisk images.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/archive/builder.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "platform/win32/registry.h"
#include "tests/app/program_driver.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/run.h"
#include "tests/support/x/x_display.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using stvtest::FsKind;

constexpr uint64_t kSourceBytes = 16 << 20;

const stvtest::Tree kFatFiles = {
    stvtest::File("A.TXT", "alpha"),
    stvtest::File("DIR/NOISE.BIN", edittest::pattern(900, 3)),
    stvtest::File("Long name of a restored file.txt", std::string(6000, 'l')),
};
const stvtest::Tree kNtfsFiles = {
    stvtest::File("docs/readme.txt", std::string(9000, 'r')),
};

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The wizard's header, where each page shows its title.
std::vector<unsigned long> header(const Window& w) { return stvtest::screen_pixels(w.x + 4, w.y + 4, 420, 64); }

// Presses a button of the wizard and waits for another page to show; false
// when the page stayed.
bool pressAndWait(const Window& w, int x) {
  const std::vector<unsigned long> before = header(w);
  click(w, x, kButtonY);
  for (int i = 0; i < kPatienceSeconds * 10; ++i) {
    pause(100);
    if (header(w) != before) {
      pause(300);  // the page's widgets are laid out
      return true;
    }
    if (findWindow("^Error$", false).id != 0) return false;
  }
  return false;
}
bool next(const Window& w) { return pressAndWait(w, kNextX); }
bool back(const Window& w) { return pressAndWait(w, kBackX); }

// Types `text` into the field at (x, y) of the window, replacing what it holds.
void typeInto(const Window& w, int x, int y, const std::string& text) {
  click(w, x, y);
  keys(w, "ctrl+a BackSpace");
  stvtest::start_x_display();
  stvtest::run({"xdotool", "type", "--delay", "5", text});
}

// The error box that came, closed with OK once shot; false when none came.
bool errorShown(const std::string& name) {
  Window box = findWindow("^Error$");
  if (box.id == 0) return false;
  shot(name, box);
  keys(box, "Return");
  return windowGone("^Error$");
}

// The Windows form of a host path: the stand-in's Z: is the host's root.
std::string windowsPath(const std::string& host) {
  std::string p = "Z:" + host;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

class RestoreWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::start_x_display();
    // The archive browser lists every folder above the archive's: the test
    // folders go below the build's, away from a crowded /tmp.
    const char* binary = std::getenv("STV_BINARY_DIR");
    const std::string base = std::string(binary != nullptr ? binary : fs::current_path().c_str()) + "/restore-tmp";
    fs::create_directories(base);
    setenv("TMPDIR", base.c_str(), 1);
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(edittest::makeDisk(dir_->file("src.img"), kSourceBytes, {
        {.start = 512, .size = 16384, .fs = stvtest::FsSpec{.kind = FsKind::Fat16, .label = "DATA", .files = kFatFiles}},
        {.size = 10240, .fs = stvtest::FsSpec{.kind = FsKind::Ntfs, .files = kNtfsFiles}},
    }));
    fs::create_directories(dir_->path() + "/store");
    sessiontest::Session session({source_->path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_->path() + "/store/disk", 1 << 20)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    fryzo::reset_settings();
  }
  static void TearDownTestSuite() {
    delete source_;
    delete dir_;
  }

  void SetUp() override {
    home_.emplace();
    setenv("STAVEMARK_HOME", home_->path().c_str(), 1);
    store_ = edittest::makeDisk(home_->file("store.img"), kSourceBytes, {{.start = 512, .size = 24576, .type = 0x83}});
    // The archive browser opens in the archive's folder.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string folder = windowsPath(dir_->path() + "/store");
    RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
  }

  // The program over `disks` (the store disk last), its settings file
  // placing the archive's folder on D:.
  std::unique_ptr<Program> start(std::vector<std::string> disks, const std::string& extra = {}) {
    disks.push_back(store_->path);
    std::string list;
    for (const std::string& d : disks) list += (list.empty() ? "" : ":") + d;
    const std::string settings = home_->file("fryzo.txt");
    std::ofstream(settings) << "volume " << store_->path << " 512 D 0 " << dir_->path() << "/store\n" << extra;
    return std::make_unique<Program>(std::vector<std::string>{"STAVEMARK_DISKS=" + list, "STAVEMARK_FRYZO=" + settings});
  }

  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* source_;
  std::optional<stvtest::TempDir> home_;
  std::optional<stvtest::DiskImage> store_;
};

stvtest::TempDir* RestoreWindows::dir_ = nullptr;
stvtest::DiskImage* RestoreWindows::source_ = nullptr;

TEST_F(RestoreWindows, PartitionWithResize) {
  const stvtest::DiskImage dest = edittest::makeDisk(home_->file("dest.img"), 64 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  auto program = start({dest.path});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(next(wizard));
  keys(wizard, "alt+r");
  ASSERT_TRUE(next(wizard));
  // Page 12: the archive's name in the folder the browser opened.
  typeInto(wizard, 300, 358, "disk.vkz");
  keys(wizard, "Return");
  pause(500);
  shot("restore-12", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-13", wizard);
  // Page 13: a wrong password is refused with 411, the right one taken.
  typeInto(wizard, 390, 244, "wrong");
  EXPECT_FALSE(next(wizard));
  EXPECT_TRUE(errorShown("restore-411"));
  typeInto(wizard, 390, 244, sessiontest::kArchivePassword);
  ASSERT_TRUE(next(wizard));
  shot("restore-14", wizard);
  // Page 14: the FAT16 partition. The archive lies on a fixed drive, so
  // page 15 is skipped and the partition is resized.
  click(wizard, 200, 135);
  pause(300);
  ASSERT_TRUE(next(wizard));
  shot("restore-16", wizard);
  click(wizard, 350, 135);
  pause(300);
  ASSERT_TRUE(next(wizard));
  shot("restore-18", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-19", wizard);
  ASSERT_TRUE(next(wizard));
  shot("restore-20", wizard);

}

}  // namespace
