// The drive-in-use question's Reboot button, which the program itself never
// offers: a test application that can continue after a restart shows it, and
// pressing it prepares the rescue start. An archive on a network drive is
// asked about first; a failing preparation says so and restarts nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/application/tallowin_app.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/support/disk_image.h"
#include "tests/support/disk_registry.h"
#include "app/wizard/tallowin_wizard.h"
#include "tests/app/support/tallowin_test_app.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/gui_drive.h"
#include "ui/files/file_browser.h"

namespace {

class RebootApp : public TallowinApp {
 public:
  bool canContinueAfterReboot() override { return true; }
};

RebootApp* theApp = nullptr;
stvtest::TempDir* scratch = nullptr;

void shot(const std::string& name, unsigned long window) {
  const std::string dir = std::string(std::getenv("STV_BINARY_DIR")) + "/screenshots";
  std::filesystem::create_directories(dir);
  stvtest::screenshot(dir + "/stvmark-" + name + ".png", window);
}

std::string restartCalls() {
  std::ifstream in(scratch->file("restart-calls"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RescueReboot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::start_x_display();
    stvtest::install_ui_catalogue();
    scratch = new stvtest::TempDir;
    setenv("STAVEMARK_HOME", scratch->path().c_str(), 1);
    setenv("STAVEMARK_DISKS", "", 1);
    std::filesystem::create_directories(scratch->file("share"));
    setenv("STAVEMARK_DRIVES", ("N=" + scratch->file("share") + ",remote").c_str(), 1);
    theApp = new RebootApp;
    static int argc = 1;
    static char name[] = "app_reboot_window_test";
    static char* argv[] = {name, nullptr};
    theApp->init(argc, argv);
    theApp->create();  // the engine session and the wizard, not shown
  }
  void SetUp() override { std::filesystem::remove(scratch->file("restart-calls")); }

  // Asks the question on a worker, as the commit does, while this thread
  // runs the GUI; `driver` answers it from a third thread.
  static uint8_t ask(const std::function<void()>& driver) {
    answer = -1;
    stvtest::drive_gui(*theApp, driver, [&] { answer = theApp->askDriveInUse(219, false, nullptr, 0); });
    return static_cast<uint8_t>(answer.load());
  }
  // From the driver: waits until the worker has its answer, or an error box
  // shows first (the worker waits on it); whether one did.
  static bool errorBeforeTheAnswer() {
    bool shown = false;
    stvtest::wait_while_working([&] {
      shown = !stvtest::run({"xdotool", "search", "--onlyvisible", "--name", "^Error$"}).out.empty();
      return shown || answer.load() != -1;
    });
    return shown;
  }
  static inline std::atomic<int> answer{-1};
};

// The rescue files are not beside the program: the installation fails.
TEST_F(RescueReboot, FailingPreparationSaysSoAndRestartsNothing) {
  theApp->wizard->archiveBrowser->setCurrentFile(FXWString::fromUtf8("Z:" + scratch->file("a.vkz")), false);
  const uint8_t answer = ask([] {
    const unsigned long question = stvtest::wait_for_window("^Warning!$");
    ASSERT_NE(question, 0u);
    shot("reboot-offered", question);
    stvtest::press_keys(question, "alt+b");
    const unsigned long error = stvtest::wait_for_window("^Error$");
    ASSERT_NE(error, 0u) << "message 389";
    shot("reboot-failed", error);
    stvtest::press_keys(error, "Return");
  });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(restartCalls().find("ExitWindowsEx"), std::string::npos) << restartCalls();
  EXPECT_NE(theApp->wizard, nullptr);
}

TEST_F(RescueReboot, ArchiveOnANetworkDriveIsAskedAboutFirst) {
  theApp->wizard->archiveBrowser->setCurrentFile(FXWString(u"N:\\backup.vkz"), false);
  bool errorShown = true;
  const uint8_t answer = ask([&] {
    const unsigned long question = stvtest::wait_for_window("^Warning!$");
    ASSERT_NE(question, 0u);
    stvtest::press_keys(question, "alt+b");
    const unsigned long network = stvtest::wait_for_window("^Confirmation$");
    ASSERT_NE(network, 0u) << "message 1223";
    shot("reboot-network", network);
    stvtest::press_keys(network, "alt+n");
    errorShown = errorBeforeTheAnswer();
  });
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(errorShown) << "No ends it before any installation";
  EXPECT_EQ(restartCalls().find("ExitWindowsEx"), std::string::npos);
}

// With the rescue files beside the program and a boot disk whose FAT
// partition the BIOS reaches, Reboot prepares the rescue start (the boot
// disk's master boot record is rewritten) and restarts Windows.
TEST_F(RescueReboot, PressingRebootPreparesTheStartAndRestarts) {
  const stvtest::WindowsFlavour nine("9x");
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"kernel.dat", std::string(5000, 'k')},
      {"ramdisk.dat", std::string(3000, 'r')},
      {"kestrow.sys", std::string("\xE8\x13") + std::string(1022, '\x90')},
  };
  struct Cleanup {
    std::filesystem::path folder;
    std::vector<std::string> names;
    ~Cleanup() {
      for (const std::string& n : names) std::filesystem::remove(folder / n);
    }
  } cleanup{program, {}};
  for (const auto& [name, bytes] : files) {
    ASSERT_FALSE(std::filesystem::exists(program / name)) << "the build folder holds no rescue files";
    std::ofstream(program / name, std::ios::binary) << bytes;
    cleanup.names.push_back(name);
  }
  const stvtest::DiskImage disk = stvtest::make_disk(
      scratch->file("boot.img"), 32 << 20,
      {{.start = 63, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "BOOT",
                                           .files = {stvtest::File("IO.SYS", "io")}}}});
  fryzo::set_drive(disk.path, {.bios_drive = 0x80});
  fryzo::set_volume(disk.path, 63, {.letter = 'C'});
  setenv("STAVEMARK_DRIVES", ("C=" + scratch->file("stage") + ",fixed,image=" + disk.path + "@63").c_str(), 1);
  volcore::engineEndSession();
  stvtest::set_disks({disk.path});
  volcore::engineStartSession(0);
  const std::string mbrBefore = stvtest::read_bytes(disk.path, 0, 512);
  theApp->wizard->archiveBrowser->setCurrentFile(FXWString::fromUtf8("Z:" + scratch->file("a.vkz")), false);
  bool errorShown = true;
  const uint8_t answer = ask([&] {
    const unsigned long question = stvtest::wait_for_window("^Warning!$");
    ASSERT_NE(question, 0u);
    stvtest::press_keys(question, "alt+b");
    errorShown = errorBeforeTheAnswer();
    if (errorShown) stvtest::press_keys(stvtest::wait_for_window("^Error$"), "Return");
  });
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(errorShown) << "the installation succeeds";
  EXPECT_NE(restartCalls().find("ExitWindowsEx"), std::string::npos) << restartCalls();
  EXPECT_NE(stvtest::read_bytes(disk.path, 0, 512), mbrBefore) << "the loader's master boot record";
  EXPECT_NE(theApp->wizard, nullptr) << "freed with the program, after the Proceed below it";
}

}  // namespace
