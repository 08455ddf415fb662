// stvmark as a process of its own under a private Xvfb, driven with xdotool
// as a user would: the welcome and action pages, the quit question, the
// restart-pending start, a second start, and engine start failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "host/win32_dir.h"
#include "platform/win32/codepage.h"
#include "platform/win32/registry.h"
#include "tests/support/read_gate.h"
#include "tests/support/run.h"
#include "tests/support/disk_image.h"
#include "tests/support/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/app/support/program_driver.h"
#include "tests/support/x/x_display.h"
#include "tests/app/support/x_selection.h"
#include "tests/cd/recorder_fixture.h"

namespace {

using namespace apptest;

class ProgramWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { stvtest::start_x_display(); }
  void SetUp() override { setenv("STAVEMARK_HOME", home.path().c_str(), 1); }

  // Closes the wizard through its quit question.
  static void quit(Program& program, const Window& wizard) {
    stvtest::send_wm_delete(wizard.id);
    Window question = findWindow("^Quit$");
    ASSERT_NE(question.id, 0u) << "closing the window asks first";
    keys(question, "alt+y");
    EXPECT_EQ(program.waitExit(), 0);
  }

  stvtest::TempDir home;
};

TEST_F(ProgramWindows, WelcomeActionPageAndTheQuitQuestion) {
  Program program({});
  ASSERT_TRUE(program.started());
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  shot("welcome", wizard);
  // The welcome picture is on the exterior page.
  const unsigned long picture = stvtest::pixel_at(wizard.x + 349, wizard.y + 17);
  EXPECT_GT(picture & 0xFF, 0x90u) << std::hex << picture;
  EXPECT_LT(picture >> 16, 0x40u) << std::hex << picture;
  // The warning picture beside the notice shows whole: its yellow spans most
  // of its 32 pixels, where a squeezed label left a sliver of 10.
  int left = 600, right = -1;
  const std::vector<unsigned long> notice = stvtest::screen_pixels(wizard.x, wizard.y + 250, 600, 140);
  for (size_t i = 0; i < notice.size(); ++i) {
    const unsigned long p = notice[i];
    if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0x90 && (p & 0xFF) < 0x70) {
      left = std::min(left, static_cast<int>(i % 600));
      right = std::max(right, static_cast<int>(i % 600));
    }
  }
  EXPECT_GE(right - left + 1, 20) << "the warning picture's yellow from x " << left << " to " << right;

  ASSERT_TRUE(nextPage(wizard, "welcome"));
  // Page 1: the radios of Create, Restore and Explore are enabled (the
  // image-mounting library is ready; its absence is the explore tests').
  shot("action", wizard);
  const unsigned long restore = stvtest::pixel_at(wizard.x + 54, wizard.y + 148);
  const unsigned long explore = stvtest::pixel_at(wizard.x + 54, wizard.y + 179);
  EXPECT_EQ(restore, explore) << "Explore looks enabled";

  click(wizard, kCancelX, kButtonY);
  Window question = findWindow("^Quit$");
  ASSERT_NE(question.id, 0u);
  shot("quit", question);
  keys(question, "alt+n");
  ASSERT_TRUE(windowGone("^Quit$"));
  EXPECT_NE(findWindow(kTitle, false).id, 0u) << "No keeps the wizard open";
  quit(program, wizard);
}

TEST_F(ProgramWindows, RestartPendingShowsOnlyItsPage) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Stavemark", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
  RegCloseKey(key);
  Program program({"STAVEMARK_WINDOWS=nt"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  EXPECT_TRUE(nextStays(wizard)) << "Next is disabled";
  shot("restart-pending", wizard);
  EXPECT_NE(findWindow(kTitle, false).id, 0u) << "Next is disabled";
  // Closing asks nothing.
  stvtest::send_wm_delete(wizard.id);
  EXPECT_EQ(program.waitExit(), 0);
}

TEST_F(ProgramWindows, SecondStartRaisesTheFirstAndEnds) {
  Program first({});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  Program second({});
  EXPECT_EQ(second.waitExit(), 1);
  EXPECT_NE(findWindow(kTitle, false).id, 0u);
  quit(first, wizard);
}

TEST_F(ProgramWindows, EngineStartFailuresShowTheirTextAndThePageStays) {
  // sbInitLib failing, read-only drives, a restricted session: codes 2, 3, 1.
  for (const std::string& setting : {std::string("init 5"), std::string("conditions 1"), std::string("conditions 2")}) {
    const std::string file = home.file("fryzo.txt");
    std::ofstream(file) << setting << "\n";
    Program program({"STAVEMARK_FRYZO=" + file});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    ASSERT_TRUE(nextPage(wizard, "welcome")) << setting;
    ASSERT_TRUE(pressButton(wizard, kNextX, "create")) << setting;
    Window error = findWindow("^Error$");
    ASSERT_NE(error.id, 0u) << setting;
    shot("start-failure-" + setting.substr(0, setting.find(' ')) + setting.substr(setting.size() - 1), error);
    keys(error, "alt+k");
    ASSERT_TRUE(windowGone("^Error$"));
    EXPECT_NE(findWindow(kTitle, false).id, 0u);
    quit(program, wizard);
  }
}

}  // namespace

namespace {

// Two disk images: FAT16 and NTFS with files on the first, FAT32 on the second.
struct TwoDisks {
  explicit TwoDisks(const stvtest::TempDir& dir) : first(dir.file("first.img")), second(dir.file("second.img")) {
    using stvtest::FsKind;
    using stvtest::FsSpec;
    stvtest::DiskImage a = stvtest::make_disk(
        first, 64 << 20,
        {{.size = 40960, .fs = FsSpec{.kind = FsKind::Fat16, .label = "DATA", .files = {stvtest::File("A.TXT", "a")}}},
         {.size = 0, .fs = FsSpec{.kind = FsKind::Ntfs, .label = "WIN", .files = {stvtest::File("b.txt", "b")}}}});
    fatStart = a.partition(1).start;
    stvtest::make_disk(second, 48 << 20, {{.size = 0, .fs = FsSpec{.kind = FsKind::Fat32, .label = "BIG"}}});
  }
  std::string disks() const { return "STAVEMARK_DISKS=" + first + ":" + second; }
  std::string first, second;
  uint64_t fatStart = 0;
};

TEST_F(ProgramWindows, ImagingPageListsTheDisksAndWaitsForAChoice) {
  TwoDisks disks(home);
  Program program({disks.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(nextPage(wizard, "welcome"));
  ASSERT_TRUE(nextPage(wizard, "create")) << "the imaging page, once the disks are read";
  EXPECT_TRUE(windowGone("^Processing")) << "the analysis window goes once the disks are read";
  shot("imaging-page", wizard);
  // Next is off until something is chosen: its face changes when the first
  // partition of the first disk is chosen.
  const std::vector<unsigned long> off = nextFace(wizard);
  EXPECT_TRUE(nextStays(wizard)) << "pressing a disabled Next changes nothing";
  EXPECT_EQ(nextFace(wizard), off) << "pressing a disabled Next changes nothing";
  clickDiskRow(wizard, 150, 32);
  EXPECT_TRUE(stvtest::wait_for_button(wizard.id, kNextX, kButtonY, "partition-chosen"));
  shot("imaging-page-chosen", wizard);
  EXPECT_NE(nextFace(wizard), off) << "Next is on once a partition is chosen";
  quit(program, wizard);
}

TEST_F(ProgramWindows, BadBootSectorAsksRetryIgnoreOrCancel) {
  TwoDisks disks(home);
  const std::string file = home.file("fryzo.txt");
  std::ofstream(file) << "bad " << disks.first << " " << disks.fatStart << "\n";
  Program program({disks.disks(), "STAVEMARK_FRYZO=" + file});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(nextPage(wizard, "welcome"));
  ASSERT_TRUE(pressButton(wizard, kNextX, "create"));
  Window question = findWindow("^Error$");
  ASSERT_NE(question.id, 0u) << "the failing sector is asked about";
  shot("bad-sector", question);
  keys(question, "alt+r");  // Retry: the sector is read again and fails again
  const unsigned long first = question.id;
  waitFor([&] {
    question = findWindow("^Error$", false);
    return question.id != 0 && question.id != first;
  });
  ASSERT_NE(question.id, 0u) << "Retry asks again";
  ASSERT_NE(question.id, first);
  keys(question, "alt+a");  // Ignore all: no further question
  ASSERT_TRUE(windowGone("^Error$"));
  // The reading goes on to the imaging page.
  waitFor([&] { return diskMapTop(wizard) >= 0; });
  settle(wizard);
  shot("bad-sector-after", wizard);
  quit(program, wizard);
}

}  // namespace

namespace {

void putShellCommand(const char* name, uint32_t opCode, const char* parameters) {
  HKEY key = nullptr;
  const std::string path = std::string("Software\\Korvane\\Stavemark\\ShellCommand\\") + name;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "OpCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&opCode), sizeof opCode);
  RegSetValueExA(key, "Parameters", 0, REG_SZ, reinterpret_cast<const BYTE*>(parameters),
                 static_cast<DWORD>(std::strlen(parameters) + 1));
  RegCloseKey(key);
}

bool shellCommandLeft(const char* name) {
  HKEY key = nullptr;
  const std::string path = std::string("Software\\Korvane\\Stavemark\\ShellCommand\\") + name;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A create command starts on the imaging page with the disks open, past the
// welcome and action pages; the command is read once.
TEST_F(ProgramWindows, CreateCommandStartsOnTheImagingPage) {
  TwoDisks disks(home);
  putShellCommand("create", 3, "");
  Program program({disks.disks()}, {"/shell:create"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  EXPECT_FALSE(shellCommandLeft("create"));
  EXPECT_TRUE(waitFor([&] { return diskMapTop(wizard) >= 0; })) << "the disk rows show";
  EXPECT_TRUE(settle(wizard));
  shot("create-command", wizard);
  // The imaging page's disk rows are drawn where the welcome page has its picture.
  const unsigned long picture = stvtest::pixel_at(wizard.x + 349, wizard.y + 17);
  EXPECT_FALSE((picture & 0xFF) > 0x90 && (picture >> 16) < 0x40) << "not the welcome page";
  quit(program, wizard);
}

// An explore start whose archive cannot be opened shows nothing and ends.
TEST_F(ProgramWindows, ExploreStartWithoutAnArchiveEnds) {
  Program program({}, {"/mount:" + home.file("missing.vkz")});
  EXPECT_EQ(program.waitExit(), 0);
  EXPECT_EQ(findWindow(kTitle, false).id, 0u);
}

}  // namespace

namespace {

// "About..." of the window menu (a right-click in the side panel) shows the
// about box, once however often it is asked for.
TEST_F(ProgramWindows, AboutBoxFromTheWindowMenu) {
  Program program({});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  const std::set<unsigned long> shown = stvtest::shown_windows();
  stvtest::move_pointer(wizard.x + 80, wizard.y + 200);
  stvtest::xdotool("click 3");
  ASSERT_NE(stvtest::wait_for_new_window(shown), 0u) << "the window menu";
  ASSERT_TRUE(settle(wizard));
  stvtest::xdotool("mousemove --sync " + std::to_string(wizard.x + 100) + " " + std::to_string(wizard.y + 210));
  stvtest::xdotool("click 1");
  Window about = findWindow("^About Korvane.*Stavemark$");
  ASSERT_NE(about.id, 0u);
  shot("about", about);
  keys(about, "Return");
  ASSERT_TRUE(windowGone("^About Korvane.*Stavemark$"));
  quit(program, wizard);
}

}  // namespace

namespace {

std::string userSetting(const std::string& section, const char* value) {
  HKEY key = nullptr;
  const std::string path = "Software\\Korvane\\Stavemark\\" + section;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
  char data[600] = {};
  DWORD size = sizeof data - 1, type = 0;
  const LONG r = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? std::string(data) : "(no value)";
}

// The archive browser opens in the folder of last time; leaving the program
// writes its folder back in the system's own form.
TEST_F(ProgramWindows, WorkFolderIsKeptAtExit) {
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string typed = "Z:" + work + "/";
  RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(typed.c_str()),
                 static_cast<DWORD>(typed.size() + 1));
  RegCloseKey(key);
  Program program({});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  quit(program, wizard);
  std::string expected = "Z:" + work + "/";
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(userSetting("SETTINGS", "WorkDirectory"), expected);
}

}  // namespace

namespace {

// The folder of last time for the archive browser, as the program keeps it.
void setWorkDirectory(const std::string& typed) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(typed.c_str()),
                 static_cast<DWORD>(typed.size() + 1));
  RegCloseKey(key);
}

// From the welcome page to the archive location, imaging the first
// partition (FAT16) of the first disk; false when a page did not come.
bool toArchiveLocationPage(const Window& wizard) {
  // The disks are read before the imaging page shows (on a loaded machine
  // that takes a while).
  if (!nextPage(wizard, "welcome") || !nextPage(wizard, "create") || diskMapTop(wizard) < 0) return false;
  clickDiskRow(wizard, 150, 32);
  return nextPage(wizard, "partition-chosen");
}

bool toArchiveFilePage(const Window& wizard) { return toArchiveLocationPage(wizard) && nextPage(wizard); }

// The location page's "Removable disk drive", then the page listing the drives.
bool toRemovableDrivesPage(const Window& wizard) {
  if (!toArchiveLocationPage(wizard)) return false;
  keys(wizard, "alt+r");
  return nextPage(wizard, "removable-chosen");
}

// The drives page with its first entry, the only removable one, chosen.
bool toOnlyRemovableDrive(const Window& wizard) {
  if (!toRemovableDrivesPage(wizard)) return false;
  clickWhiteArea(wizard, 250, 8);
  return stvtest::wait_for_button(wizard.id, kNextX, kButtonY, "drive-chosen");
}

// Page 4 proposes the first default name not yet taken in the folder of last
// time; Next there keeps the name in the browser's history, which is written
// out at exit.
TEST_F(ProgramWindows, ArchivePageProposesTheFirstFreeDefaultName) {
  TwoDisks disks(home);
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  std::ofstream(work + "/untitled.vkz") << "x";
  std::ofstream(work + "/untitled1.vkz") << "x";
  setWorkDirectory("Z:" + work + "/");

  Program program({disks.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  shot("archive-file", wizard);
  ASSERT_TRUE(pressButton(wizard, kNextX, "archive-file"));
  settle(wizard);
  EXPECT_EQ(findWindow("^Error$|^Confirmation$", false).id, 0u) << "a new name is neither refused nor asked about";
  quit(program, wizard);

  const std::string kept = userSetting("FileHistory", "0");
  ASSERT_GE(kept.size(), 13u) << kept;
  EXPECT_EQ(kept.substr(kept.size() - 13), "untitled2.vkz") << kept;
  EXPECT_NE(kept.find("work"), std::string::npos) << kept;
  EXPECT_FALSE(std::ifstream(work + "/untitled2.vkz").good()) << "the check leaves no file behind";
}

}  // namespace

namespace {

// D: is a folder on the FAT16 partition being imaged: Next on page 4 asks
// whether to go on; No keeps the page, Yes takes the file.
TEST_F(ProgramWindows, ArchiveOnThePartitionBeingImagedIsAskedAbout) {
  TwoDisks disks(home);
  const std::string folder = home.file("d");
  stvtest::run({"/bin/mkdir", "-p", folder});
  const std::string file = home.file("fryzo.txt");
  std::ofstream(file) << "volume " << disks.first << " " << disks.fatStart << " D 1\n";
  setWorkDirectory("D:\\");

  Program program({disks.disks(), "STAVEMARK_FRYZO=" + file, "STAVEMARK_DRIVES=D=" + folder});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  shot("archive-on-imaged-partition", wizard);
  ASSERT_TRUE(pressButton(wizard, kNextX, "archive-file"));
  Window question = findWindow("^Confirmation$");
  ASSERT_NE(question.id, 0u) << "an archive on the partition being imaged is asked about";
  shot("archive-on-imaged-partition-question", question);
  keys(question, "alt+n");
  ASSERT_TRUE(windowGone("^Confirmation$"));
  ASSERT_TRUE(pressButton(wizard, kNextX, "archive-file-again"));
  question = findWindow("^Confirmation$");
  ASSERT_NE(question.id, 0u) << "asked again";
  // Yes takes the file: the next page follows.
  ASSERT_TRUE(pageTurnsAfter(wizard, [&] { keys(question, "alt+y"); }, "yes"));
  ASSERT_TRUE(windowGone("^Confirmation$"));
  quit(program, wizard);
  // Only the accepted Next kept the file.
  EXPECT_EQ(userSetting("FileHistory", "0"), "D:\\untitled.vkz");
  EXPECT_EQ(userSetting("FileHistory", "1"), "(no value)");
}

}  // namespace

namespace {

// Removable media: page 5 lists the removable drives and keeps Next off
// until one is chosen; then the file name page follows.
TEST_F(ProgramWindows, RemovableDriveIsChosenBeforeTheFileName) {
  TwoDisks disks(home);
  const std::string folder = home.file("r");
  stvtest::run({"/bin/mkdir", "-p", folder});
  Program program({disks.disks(), "STAVEMARK_DRIVES=R=" + folder + ",removable"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toRemovableDrivesPage(wizard));
  shot("removable-drive", wizard);
  const std::vector<unsigned long> off = nextFace(wizard);
  clickWhiteArea(wizard, 250, 8);  // the drive R:
  EXPECT_TRUE(stvtest::wait_for_button(wizard.id, kNextX, kButtonY, "drive-chosen"));
  shot("removable-drive-chosen", wizard);
  EXPECT_NE(nextFace(wizard), off) << "Next is on once a drive is chosen";
  EXPECT_TRUE(nextPage(wizard)) << "the file name page follows";
  shot("removable-file", wizard);
  quit(program, wizard);
}

}  // namespace

namespace {

// A typed name without extension is completed with the archive's before
// it is taken.
TEST_F(ProgramWindows, ArchiveNameWithoutExtensionIsCompleted) {
  TwoDisks disks(home);
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  setWorkDirectory("Z:" + work + "/");
  Program program({disks.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  clickWhiteArea(wizard, 300, 8);  // the file name field
  keys(wizard, "ctrl+a BackSpace");
  stvtest::xdotool("type --delay 50 mine");
  settle(wizard);
  shot("archive-file-typed", wizard);
  ASSERT_TRUE(nextPage(wizard, "named"));
  quit(program, wizard);
  const std::string kept = userSetting("FileHistory", "0");
  ASSERT_GE(kept.size(), 9u) << kept;
  EXPECT_EQ(kept.substr(kept.size() - 9), "\\mine.vkz") << kept;
}

}  // namespace

namespace {

// How many pixels of a rectangle of the wizard are dark (text drawn there).
int darkPixels(const Window& w, int x, int y, int width, int height) {
  int dark = 0;
  for (unsigned long p : stvtest::screen_pixels(w.x + x, w.y + y, width, height)) {
    if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 0x180) ++dark;
  }
  return dark;
}

// The top line of a page's description box, as the window shows it; -1
// when there is none.
int descriptionTop(const Window& w) {
  constexpr unsigned long kBoxLine = 0x7F9DB9;
  const std::vector<unsigned long> column = stvtest::screen_pixels(w.x + 300, w.y + 70, 1, 330);
  for (size_t y = 0; y < column.size(); ++y) {
    if ((column[y] & 0xFFFFFF) == kBoxLine) return 70 + static_cast<int>(y);
  }
  return -1;
}

// The create branch from the archive file to the ready page and back: the
// estimate on the compression page, a fixed split size, the password check,
// the comment limit, Proceed on the ready page, and the choices kept at exit.
TEST_F(ProgramWindows, CreateBranchWalksToTheReadyPageAndBack) {
  TwoDisks disks(home);
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  setWorkDirectory("Z:" + work + "/");
  Program program({disks.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  // The preview of the chosen folder stands beside the folder tree, on the
  // dialog's face rather than the tree's white.
  shot("archive-file-preview", wizard);
  EXPECT_NE(stvtest::pixel_at(wizard.x + 450, wizard.y + 250), 0xFFFFFFu) << "the preview panel is shown";
  EXPECT_GT(darkPixels(wizard, 295, 70, 290, 90), 100) << "the preview describes the folder";

  // Compression: the description holds the estimate for the level.
  ASSERT_TRUE(nextPage(wizard));
  shot("compression", wizard);
  // The introduction wraps to four lines at the page's width and shows
  // whole: the right end of its third line is drawn above the slider.
  EXPECT_GT(darkPixels(wizard, 430, 98, 150, 30), 50) << "the introduction shows whole";
  const int description = descriptionTop(wizard);
  ASSERT_GT(description, 0) << "the description box shows";
  EXPECT_GT(darkPixels(wizard, 20, description + 13, 560, 30), 100) << "the estimate is shown";

  // Splitting: a fixed size (by its hotkey: the radios move down as the
  // label above them wraps).
  ASSERT_TRUE(nextPage(wizard));
  const std::vector<unsigned long> sizeOff = stvtest::screen_pixels(wizard.x + 64, wizard.y + 210, 100, 18);
  keys(wizard, "alt+f");
  settle(wizard);
  shot("split-fixed", wizard);
  EXPECT_NE(stvtest::screen_pixels(wizard.x + 64, wizard.y + 210, 100, 18), sizeOff)
      << "the size is asked for only with a fixed size";

  // Protection: a mismatch is refused and the confirmation is selected, so
  // that typing replaces it.
  ASSERT_TRUE(nextPage(wizard));
  auto fields = [&] { return stvtest::screen_pixels(wizard.x + 320, wizard.y + 222, 154, 44); };
  // The page as laid out for good: the wrapped text above the fields moves
  // them until it is.
  const std::vector<unsigned long> emptyFields =
      stvtest::settled_pixels(wizard.id, wizard.x + 320, wizard.y + 222, 154, 44);
  ASSERT_FALSE(emptyFields.empty());
  clickWhiteArea(wizard, 396, 9, 0);
  stvtest::xdotool("type --delay 50 abc");
  clickWhiteArea(wizard, 470, 9, 1);
  stvtest::xdotool("type --delay 50 abd");
  ASSERT_TRUE(pressButton(wizard, kNextX, "mismatch"));
  Window error = findWindow("^Error$");
  ASSERT_NE(error.id, 0u) << "the passwords differ";
  shot("password-mismatch", error);
  keys(error, "Return");
  ASSERT_TRUE(windowGone("^Error$"));
  settle(wizard);
  shot("password-mismatch-after", wizard);
  keys(wizard, "a b c");
  ASSERT_TRUE(nextPage(wizard));
  EXPECT_EQ(findWindow("^Error$", false).id, 0u) << "the retyped confirmation matches";

  // Comments: 5000 typed characters keep their first 4096.
  clickWhiteArea(wizard, 300, 10);
  // A few keys at the usual pace first: unpaced typing into a fresh
  // keyboard mapping can lose its first keys. The long text replaces them.
  stvtest::xdotool("type --delay 50 xyz");
  keys(wizard, "ctrl+a");
  stvtest::xdotool("type --delay 0 " + std::string(4000, 'a') + std::string(1000, 'b'));
  keys(wizard, "ctrl+a");
  // The typed text takes a while to arrive; the selection is answered after it.
  std::string kept;
  waitFor([&] { return !(kept = stvtest::primary_selection()).empty(); }, 200);
  shot("comments", wizard);
  EXPECT_EQ(kept.size(), 4096u);
  EXPECT_EQ(kept.find_first_not_of('a'), 4000u);
  EXPECT_EQ(kept.find_first_not_of('b', 4000), std::string::npos);

  // Ready: Next has become Proceed.
  const std::vector<unsigned long> next = nextFace(wizard);
  ASSERT_TRUE(nextPage(wizard));
  shot("ready", wizard);
  EXPECT_NE(nextFace(wizard), next) << "Next reads Proceed";
  EXPECT_GT(darkPixels(wizard, 180, 42, 400, 120), 200) << "the operations are listed";

  // Back to the password page: both fields are empty again.
  ASSERT_TRUE(previousPage(wizard));
  EXPECT_EQ(nextFace(wizard), next) << "Proceed is Next again";
  ASSERT_TRUE(previousPage(wizard));
  shot("password-again", wizard);
  EXPECT_TRUE(waitFor([&] { return fields() == emptyFields; })) << "both password fields are empty";
  quit(program, wizard);

  EXPECT_EQ(userSetting("SETTINGS", "Compression"), "3");
  EXPECT_EQ(userSetting("SETTINGS", "SplitType"), "1");
  EXPECT_EQ(userSetting("SETTINGS", "SplitSize"), "1048576");
  EXPECT_NE(userSetting("SETTINGS", "WorkDirectory").find("work"), std::string::npos);
  EXPECT_NE(userSetting("FileHistory", "0").find("untitled.vkz"), std::string::npos);
}

}  // namespace

// Proceed on the create branch: the commit behind the pending dialog, the
// finish dialog, and the archive it leaves.
namespace {

std::string noiseBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

const stvtest::Tree kImagedFiles = {
    stvtest::File("DOCS/NOTES.TXT", std::string(9000, 'n')),
    stvtest::File("BIG.BIN", noiseBytes(2500000, 5)),
};

// A disk whose first partition (FAT16) holds more than two megabytes.
struct DataDisk {
  explicit DataDisk(const stvtest::TempDir& dir) : path(dir.file("data.img")) {
    using stvtest::FsKind;
    using stvtest::FsSpec;
    image = stvtest::make_disk(path, 64 << 20,
                               {{.size = 40960, .fs = FsSpec{.kind = FsKind::Fat16, .files = kImagedFiles}},
                                {.size = 0, .fs = FsSpec{.kind = FsKind::Ntfs, .files = {stvtest::File("b.txt", "b")}}}});
  }
  std::string disks() const { return "STAVEMARK_DISKS=" + path; }
  std::string path;
  stvtest::DiskImage image;
};

std::vector<std::filesystem::path> archiveVolumes(const std::string& folder, const std::string& stem) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(stem, 0) == 0) out.push_back(e.path());
  return out;
}

// The archive `stem`.vkz in `folder`: its comments, once `password` opens it;
// "(refused)" when the password does not, "(unreadable)" when it cannot be read.
std::string archiveComments(const std::string& folder, const std::string& stem, const std::string& password) {
  std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(win32::Utf8ToWide(folder).c_str()));
  if (!dir) return "(unreadable)";
  auto* volumes = backupmedia::OpenArchiveReader(dir.get(), win32::Utf8ToWide(stem).c_str(), u".vkz", nullptr);
  std::unique_ptr<volcore::BackupImageReaderImp> reader(volumes ? volcore::CreateBackupImageReader(volumes) : nullptr);
  if (!reader) return "(unreadable)";
  if (!reader->CheckPassword(password.data(), static_cast<uint32_t>(password.size()))) return "(refused)";
  uint32_t size = 0;
  reader->GetComments(nullptr, size);
  // The archive drops the text's trailing zero bytes: the last unit may be short.
  std::u16string text((size + 1) / 2, u'\0');
  reader->GetComments(text.data(), size);
  return win32::WideToUtf8(text);
}

// stvmark over `disk`, with a work folder of its own in `home`, taken to the
// compression page; null (the program ended) when a page did not come.
std::unique_ptr<Program> toCompressionPage(const DataDisk& disk, const stvtest::TempDir& home, Window& wizard) {
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  setWorkDirectory("Z:" + work + "/");
  auto program = std::make_unique<Program>(std::vector<std::string>{disk.disks()});
  wizard = findWindow(kTitle);
  if (wizard.id == 0 || !toArchiveFilePage(wizard) || !nextPage(wizard)) return nullptr;
  return program;
}

// The descriptions keep wrapping at the page's width after the values they
// describe change: the compression estimate after the slider moves, and the
// split page's count of files, on the description's last line, once a fixed
// size is chosen.
TEST_F(ProgramWindows, DescriptionsKeepWrappingAfterTheirValuesChange) {
  DataDisk disk(home);
  Window wizard;
  std::unique_ptr<Program> running = toCompressionPage(disk, home, wizard);
  ASSERT_NE(running, nullptr);
  Program& program = *running;
  const int box = descriptionTop(wizard);
  ASSERT_GT(box, 0);
  // The description's line n (from 1), as dark pixels across the box.
  auto line = [&](int top, int n) { return darkPixels(wizard, 20, top + 9 + 15 * (n - 1), 560, 13); };
  // The slider lies a fixed distance above the description box (the text above it always takes four lines).
  for (int step = 0; step < 2; ++step) {
    click(wizard, 160, box - 69);
    keys(wizard, step == 0 ? "Right Right Right Right" : "Left Left");
    settle(wizard);
    shot("compression-moved-" + std::to_string(step), wizard);
    EXPECT_GT(line(box, 2), 20) << "the estimate wraps to a second line after move " << step;
    EXPECT_EQ(darkPixels(wizard, 586, box + 9, 8, 30), 0) << "nothing runs past the box";
  }

  ASSERT_TRUE(nextPage(wizard));  // splitting
  keys(wizard, "alt+f");  // a fixed size: the description is set anew
  settle(wizard);
  const int splitBox = descriptionTop(wizard);
  ASSERT_GT(splitBox, 0);
  shot("split-count", wizard);
  // 2.5 MB of noise in files of 1 MB: the sentence with the count of files
  // follows the method's text on its fourth line, right of its middle.
  EXPECT_GT(darkPixels(wizard, 320, splitBox + 9 + 45, 260, 13), 20) << "the count of files shows";
  EXPECT_EQ(darkPixels(wizard, 586, splitBox + 9, 8, 60), 0) << "nothing runs past the box";
  quit(program, wizard);
}

constexpr char kFinishTitle[] = "^Korvane.*Stavemark Completed Creating Images$";
constexpr char kPendingTitle[] = "^Commit Pending Operations$";

// From the archive file page through compression, a fixed split of 1 MiB,
// the password and the comments to the ready page.
bool toCreateReadyPage(const Window& wizard, const std::string& password, const std::string& comments) {
  if (!nextPage(wizard)) return false;  // compression
  if (!nextPage(wizard)) return false;  // splitting
  keys(wizard, "alt+f");  // fixed size (1 MiB, the default)
  if (!nextPage(wizard)) return false;  // protection
  clickWhiteArea(wizard, 396, 9, 0);
  stvtest::xdotool("type --delay 50 " + password);
  clickWhiteArea(wizard, 470, 9, 1);
  stvtest::xdotool("type --delay 50 " + password);
  if (!nextPage(wizard)) return false;  // comments
  clickWhiteArea(wizard, 300, 10);
  stvtest::xdotool("type --delay 50 " + comments);
  return nextPage(wizard);  // ready
}

TEST_F(ProgramWindows, ProceedImagesIntoASplitProtectedArchive) {
  DataDisk disk(home);
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  setWorkDirectory("Z:" + work + "/");
  const std::string before = stvtest::run_checked({"sha256sum", disk.path}).out;
  Program program({disk.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  ASSERT_TRUE(toCreateReadyPage(wizard, "s3cret", "Weekly.notes"));
  shot("proceed-ready", wizard);
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window finish = findWindow(kFinishTitle);
  ASSERT_NE(finish.id, 0u) << "the finish dialog reports the images";
  shot("proceed-finish", finish);
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program.waitExit(), 0) << "Exit ends the program";

  const std::vector<std::filesystem::path> volumes = archiveVolumes(work, "untitled");
  EXPECT_GT(volumes.size(), 1u);
  for (const auto& v : volumes) EXPECT_LE(std::filesystem::file_size(v), 1u << 20) << v;
  EXPECT_EQ(archiveComments(work, "untitled", "s3cret"), "Weekly.notes");
  EXPECT_EQ(archiveComments(work, "untitled", "secret"), "(refused)");
  EXPECT_EQ(stvtest::run_checked({"sha256sum", disk.path}).out, before) << "the source is only read";
}

}  // namespace

// Proceed onto a removable drive whose media hold less than the archive:
// every volume asks for its disk, the test takes the full one out (moves its
// files away) and puts in a fresh one; the volumes taken out form the whole
// archive.
namespace {

TEST_F(ProgramWindows, RemovableMediaAskForEachDisk) {
  DataDisk disk(home);
  const std::string drive = home.file("q");
  const std::string taken = home.file("taken");
  std::filesystem::create_directories(drive);
  std::filesystem::create_directories(taken);
  const std::string drives = home.file("drives");
  int media = 0;
  auto insertMedium = [&] {
    std::ofstream(drives) << "Q=" << drive << ",removable,quota=900000" << std::string(++media, ';') << "\n";
  };
  insertMedium();
  Program program({disk.disks(), "STAVEMARK_DRIVES_FILE=" + drives});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toOnlyRemovableDrive(wizard));  // the drive Q:
  ASSERT_TRUE(nextPage(wizard));  // the file name
  ASSERT_TRUE(nextPage(wizard));  // compression
  ASSERT_TRUE(nextPage(wizard));  // protection
  ASSERT_TRUE(nextPage(wizard));  // comments
  clickWhiteArea(wizard, 300, 10);
  stvtest::xdotool("type --delay 50 Disks");
  ASSERT_TRUE(nextPage(wizard));  // ready
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));

  int questions = 0;
  Window finish;
  for (int round = 0; round < 40 && finish.id == 0; ++round) {
    Window question;
    waitFor([&] {
      question = findWindow("^Insert next volume$", false);
      if (question.id == 0) finish = findWindow(kFinishTitle, false);
      return question.id != 0 || finish.id != 0;
    });
    if (question.id == 0) break;
    ++questions;
    if (questions == 2) {
      shot("removable-question", question);
      // The worker waits for the answer: the pending dialog holds still.
      if (Window pending = findWindow(kPendingTitle, false); pending.id != 0) shot("removable-pending", pending);
    }
    for (const auto& e : std::filesystem::directory_iterator(drive))
      std::filesystem::rename(e.path(), taken + "/" + e.path().filename().string());
    insertMedium();
    keys(question, "Return");
    // The next disk's question may follow at once: this one's window goes.
    ASSERT_TRUE(stvtest::wait_for_window_gone(question.id)) << "OK closes the question";
  }
  ASSERT_NE(finish.id, 0u) << "the finish dialog after " << questions << " questions";
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program.waitExit(), 0);
  for (const auto& e : std::filesystem::directory_iterator(drive))
    std::filesystem::rename(e.path(), taken + "/" + e.path().filename().string());
  const std::vector<std::filesystem::path> volumes = archiveVolumes(taken, "untitled");
  EXPECT_GE(questions, 3) << "one question per disk, the first included";
  EXPECT_GE(volumes.size(), 3u);
  for (const auto& v : volumes) EXPECT_LE(std::filesystem::file_size(v), 900000u) << v;
  EXPECT_EQ(archiveComments(taken, "untitled", ""), "Disks") << "every volume is there";
}

}  // namespace

namespace {

// The recorder folder of the settings, in the system's form.
void setRecorderFolder(const FXWString& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.text()),
                 static_cast<DWORD>((folder.length() + 1) * 2));
  RegCloseKey(key);
}

// On a CD the archive's name is refused with a "-" in it; one of letters,
// digits and "_" goes on to the compression page.
TEST_F(ProgramWindows, RecorderRefusesANameThatIsNoCdName) {
  TwoDisks disks(home);
  cdtest::RecorderFolder recorder;
  setRecorderFolder(recorder.folder());
  Program program({disks.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toOnlyRemovableDrive(wizard));  // the recorder, the only removable entry
  shot("recorder-chosen", wizard);
  ASSERT_TRUE(nextPage(wizard));

  clickWhiteArea(wizard, 300, 8);
  keys(wizard, "ctrl+a BackSpace");
  stvtest::xdotool("type --delay 50 my-archive");
  ASSERT_TRUE(pressButton(wizard, kNextX, "dashed-name"));
  Window error = findWindow("^Error$");
  ASSERT_NE(error.id, 0u) << "a name with a dash is no CD name";
  shot("recorder-name-refused", error);
  keys(error, "Return");
  ASSERT_TRUE(windowGone("^Error$"));

  clickWhiteArea(wizard, 300, 8);
  keys(wizard, "ctrl+a BackSpace");
  stvtest::xdotool("type --delay 50 my_archive");
  ASSERT_TRUE(nextPage(wizard)) << "the compression page follows";
  EXPECT_EQ(findWindow("^Error$", false).id, 0u);
  shot("recorder-compression", wizard);
  quit(program, wizard);
  EXPECT_EQ(userSetting("SETTINGS", "RemovableFile"), "my_archive");
}

}  // namespace

// Cancelling a running commit: the question comes once however often Cancel
// is pressed, and Yes leaves no archive and no finish dialog.
namespace {

// The number of visible windows titled as `title` matches.
size_t windowCount(const std::string& title) {
  const std::string out = xdotoolOut("search --onlyvisible --name '" + title + "'");
  return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

class CommitCancel : public ProgramWindows {
 protected:
  void SetUp() override {
    if (!stvtest::ReadGate::available()) GTEST_SKIP() << "holding a program's reads needs root";
    ProgramWindows::SetUp();
  }

  // Proceeds, and once the commit has read from the disk its worker's reads
  // wait: presses Cancel twice while the commit runs, answers the one
  // question with `yes`, lets the commit go on, and waits for the program.
  // Whatever the machine's pace, the commit is still running when the
  // answer comes.
  void cancelMidway(bool yes) {
    image = home.file("big.img");
    stvtest::make_disk(image, 48 << 20,
                       {{.size = 65536,
                         .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16,
                                               .files = {stvtest::File("HUGE.BIN", noiseBytes(16 << 20, 11))}}}});
    work = home.file("work");
    stvtest::run({"/bin/mkdir", "-p", work});
    setWorkDirectory("Z:" + work + "/");
    before = stvtest::run_checked({"sha256sum", image}).out;
    stvtest::ReadGate gate(image);
    Program program({"STAVEMARK_DISKS=" + image});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    ASSERT_TRUE(toArchiveFilePage(wizard));
    ASSERT_TRUE(nextPage(wizard));  // compression
    ASSERT_TRUE(nextPage(wizard));  // splitting
    ASSERT_TRUE(nextPage(wizard));  // protection
    ASSERT_TRUE(nextPage(wizard));  // comments
    ASSERT_TRUE(nextPage(wizard));  // ready
    gate.hold();
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    Window pending = findWindow(kPendingTitle);
    ASSERT_NE(pending.id, 0u);
    ASSERT_TRUE(waitFor([&] { return gate.waiting() > 0; })) << "the commit reads the disk";
    keys(pending, "Escape");
    Window question = findWindow("^Cancel Operations$");
    ASSERT_NE(question.id, 0u) << "Cancel asks first";
    // Shown, the question takes the keyboard: once the program has done so,
    // a key given to the progress window goes there.
    ASSERT_TRUE(settle(question));
    shot(yes ? "cancel-question" : "cancel-question-no", question);
    keys(pending, "Escape");  // a second Cancel while the question is open
    EXPECT_TRUE(settle(pending));
    EXPECT_EQ(windowCount("^Cancel Operations$"), 1u) << "one question at a time";
    keys(question, yes ? "alt+y" : "alt+n");
    ASSERT_TRUE(windowGone("^Cancel Operations$"));
    gate.release();
    if (!yes) {
      finish = findWindow(kFinishTitle);
      if (finish.id != 0) click(finish, 555, 385);  // Exit
    }
    EXPECT_EQ(program.waitExit(), yes ? 1 : 0) << "a cancelled image is a failed one";
  }

  std::string image, work, before;
  Window finish;
};

TEST_F(CommitCancel, YesLeavesNoArchiveAndNoFinishDialog) {
  cancelMidway(true);
  EXPECT_EQ(findWindow(kFinishTitle, false).id, 0u);
  EXPECT_TRUE(archiveVolumes(work, "untitled").empty()) << "no archive is left";
  EXPECT_EQ(stvtest::run_checked({"sha256sum", image}).out, before);
}

TEST_F(CommitCancel, NoFinishesTheArchive) {
  cancelMidway(false);
  EXPECT_NE(finish.id, 0u) << "the commit went on to its end";
  EXPECT_EQ(archiveComments(work, "untitled", ""), "") << "the archive reads";
  EXPECT_FALSE(archiveVolumes(work, "untitled").empty());
}

}  // namespace

// Cancel at the question for a disk ends the commit without an error text
// and without the finish dialog.
namespace {

TEST_F(ProgramWindows, CancelAtTheDiskQuestionEndsQuietly) {
  DataDisk disk(home);
  const std::string drive = home.file("q");
  std::filesystem::create_directories(drive);
  Program program({disk.disks(), "STAVEMARK_DRIVES=Q=" + drive + ",removable"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toOnlyRemovableDrive(wizard));  // the drive Q:
  for (int page = 0; page < 5; ++page) ASSERT_TRUE(nextPage(wizard)) << page;  // name .. ready
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window question = findWindow("^Insert next volume$");
  ASSERT_NE(question.id, 0u);
  keys(question, "Escape");
  EXPECT_EQ(program.waitExit(), 1) << "the image was not made";
  EXPECT_EQ(findWindow("^Error$", false).id, 0u);
  EXPECT_EQ(findWindow(kFinishTitle, false).id, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(drive)) << "nothing written";
}

}  // namespace

// A fixed drive that runs full asks to free space (Retry or Cancel); Retry
// once there is room again finishes the archive.
namespace {

TEST_F(ProgramWindows, FullFixedDriveAsksAndRetryFinishes) {
  DataDisk disk(home);
  const std::string drive = home.file("f");
  std::filesystem::create_directories(drive);
  const std::string drives = home.file("drives");
  std::ofstream(drives) << "F=" << drive << ",fixed,quota=1500000\n";
  setWorkDirectory("F:\\");
  Program program({disk.disks(), "STAVEMARK_DRIVES_FILE=" + drives});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  for (int page = 0; page < 5; ++page) ASSERT_TRUE(nextPage(wizard)) << page;  // compression .. ready
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window full = findWindow("^Error$");
  ASSERT_NE(full.id, 0u) << "the full disk is asked about";
  shot("disk-full", full);
  // More room: the drive's setting changes, which counts its quota afresh.
  std::ofstream(drives) << "F=" << drive << ",fixed,quota=100000000;\n";
  keys(full, "alt+r");
  Window finish = findWindow(kFinishTitle);
  ASSERT_NE(finish.id, 0u) << "Retry goes on to the end";
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program.waitExit(), 0);
  EXPECT_EQ(archiveComments(drive, "untitled", ""), "") << "the archive reads";
}

}  // namespace

// A drive that takes no files gives no archive writer: page 10 stays, saying
// why, and the ready page is never reached.
namespace {

TEST_F(ProgramWindows, ReadOnlyDriveKeepsTheCommentsPage) {
  DataDisk disk(home);
  const std::string drive = home.file("ro");
  std::filesystem::create_directories(drive);
  Program program({disk.disks(), "STAVEMARK_DRIVES=R=" + drive + ",removable,readonly"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toOnlyRemovableDrive(wizard));  // the drive R:
  for (int page = 0; page < 4; ++page) ASSERT_TRUE(nextPage(wizard)) << page;  // name .. comments
  const std::vector<unsigned long> header = stvtest::screen_pixels(wizard.x + 4, wizard.y + 4, 300, 20);
  ASSERT_TRUE(pressButton(wizard, kNextX, "comments"));
  Window error = findWindow("^Error$");
  ASSERT_NE(error.id, 0u) << "no writer: the reason is shown";
  shot("no-writer", error);
  keys(error, "Return");
  ASSERT_TRUE(windowGone("^Error$"));
  settle(wizard);
  EXPECT_EQ(stvtest::screen_pixels(wizard.x + 4, wizard.y + 4, 300, 20), header) << "page 10 stays";
  EXPECT_TRUE(std::filesystem::is_empty(drive));
  quit(program, wizard);
}

}  // namespace

// The source disk cut short while the wizard waits on the ready page: the
// read fails during the commit, Cancel at the sector question ends it with
// the engine's report, and neither a finish dialog nor a partial archive is
// left.
namespace {

TEST_F(ProgramWindows, SourceCutShortEndsWithTheReportAndNoArchive) {
  DataDisk disk(home);
  const std::string work = home.file("work");
  stvtest::run({"/bin/mkdir", "-p", work});
  setWorkDirectory("Z:" + work + "/");
  Program program({disk.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toArchiveFilePage(wizard));
  for (int page = 0; page < 5; ++page) ASSERT_TRUE(nextPage(wizard)) << page;  // compression .. ready
  // The partition's data end two megabytes into the disk from now on.
  std::filesystem::resize_file(disk.path, (disk.image.partition(1).start + 4096) * 512);
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window question = findWindow("^Error$");
  ASSERT_NE(question.id, 0u) << "the unreadable sector is asked about";
  shot("cut-short-sector", question);
  keys(question, "alt+c");
  ASSERT_TRUE(stvtest::wait_for_window_gone(question.id));
  Window report = findWindow("^Error$");
  ASSERT_NE(report.id, 0u) << "the engine's report";
  shot("cut-short-report", report);
  keys(report, "Return");
  EXPECT_EQ(program.waitExit(), 1) << "the failure is the exit status";
  EXPECT_EQ(findWindow(kFinishTitle, false).id, 0u);
  EXPECT_TRUE(archiveVolumes(work, "untitled").empty()) << "no partial archive";
}

}  // namespace

// Proceed onto the CD recorder: the disc is asked for, the archive is
// written through the recorder program as a session of its own, and the
// captured disc holds the whole archive.
namespace {

TEST_F(ProgramWindows, RecorderProceedWritesADiscThatReadsBack) {
  DataDisk disk(home);
  cdtest::RecorderFolder recorder;
  setRecorderFolder(recorder.folder());
  Program program({disk.disks()});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(toOnlyRemovableDrive(wizard));  // the recorder, the only removable entry
  ASSERT_TRUE(nextPage(wizard));
  clickWhiteArea(wizard, 300, 8);
  keys(wizard, "ctrl+a BackSpace");
  stvtest::xdotool("type --delay 50 on_disc");
  ASSERT_TRUE(nextPage(wizard));  // compression
  ASSERT_TRUE(nextPage(wizard));  // protection
  ASSERT_TRUE(nextPage(wizard));  // comments
  clickWhiteArea(wizard, 300, 10);
  stvtest::xdotool("type --delay 50 Disc");
  ASSERT_TRUE(nextPage(wizard));  // ready
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window question = findWindow("^Insert next volume$");
  ASSERT_NE(question.id, 0u) << "the disc is asked for";
  keys(question, "Return");
  Window finish = findWindow(kFinishTitle);
  ASSERT_NE(finish.id, 0u) << "the recording ends with the finish dialog";
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program.waitExit(), 0);

  // The newest session shows every volume on the disc.
  std::ifstream sessions(recorder.state() + "/sessions");
  uint32_t start = 0, last = 0, blocks = 0;
  while (sessions >> start >> blocks) last = start;
  const std::string out = home.file("disc");
  stvtest::RunResult r = stvtest::run({"xorriso", "-abort_on", "FAILURE", "-indev", "stdio:" + recorder.disc(),
                                       "-load", "sbsector", std::to_string(last), "-ecma119_map", "stripped",
                                       "-osirrox", "on", "-extract", "/", out});
  ASSERT_TRUE(r.ok()) << r.output();
  const std::string lower = home.file("volumes");
  std::filesystem::create_directories(lower);
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::copy_file(e.path(), lower + "/" + name);
  }
  EXPECT_EQ(archiveComments(lower, "on_disc", ""), "Disc") << "the disc holds the archive";
}

}  // namespace

// A partition that cannot be imaged file-system-wise: the commit reports
// why and asks whether to go on. Yes stores it sector by sector; that is
// the user's choice, not a failure: the finish dialog comes, names the
// partition, and the program ends with status 0. No cancels: no archive,
// and the exit status says the image was not made.
namespace {

// Within the first disk row: the disk's own block, ahead of its partitions.
constexpr int kDiskViewX = 45;

class SectorModeQuestion : public ProgramWindows {
 protected:
  // A FAT16 partition whose file's chain breaks in the middle.
  void breakFatChain(const DataDisk& disk) {
    const stvtest::Volume volume = disk.image.volume(1);
    const std::string boot = stvtest::read_bytes(disk.path, volume.offset, 512);
    const auto* b = reinterpret_cast<const uint8_t*>(boot.data());
    const uint32_t reserved = b[14] | (b[15] << 8), fats = b[16], perFat = b[22] | (b[23] << 8);
    stvtest::RunOptions mtools;
    mtools.env = {{"MTOOLS_SKIP_CHECK", "1"}};
    const std::string chain =
        stvtest::run_checked({"mshowfat", "-i", disk.path + "@@" + std::to_string(volume.offset), "::BIG.BIN"},
                             mtools)
            .out;
    const uint32_t first = static_cast<uint32_t>(std::stoul(chain.substr(chain.find('<') + 1)));
    // A cluster in the middle of the file is marked free: the chain breaks there.
    for (uint32_t f = 0; f < fats; ++f)
      stvtest::write_bytes(disk.path, volume.offset + (reserved + f * perFat) * 512 + (first + 10) * 2,
                           std::string(2, '\0'));
  }

  // Images what a click at `x` on the first disk row chooses of the disks
  // in `disks`, answers the report with `yes`, and closes the finish
  // dialog when one comes; the program's exit status.
  int imageAndAnswer(const std::string& disks, int x, bool yes, const std::string& name) {
    work = home.file("work");
    stvtest::run({"/bin/mkdir", "-p", work});
    setWorkDirectory("Z:" + work + "/");
    Program program({disks});
    Window wizard = findWindow(kTitle);
    if (wizard.id == 0) return -2;
    // The disks are read before the imaging page shows.
    if (!nextPage(wizard, "welcome") || !nextPage(wizard, "create") || diskMapTop(wizard) < 0) return -2;
    clickDiskRow(wizard, x, 32);
    if (!stvtest::wait_for_button(wizard.id, kNextX, kButtonY, name + "-chosen")) return -2;
    shot(name + "-chosen", wizard);
    // Next: what the analysis found damaged is asked about before the
    // location page.
    const unsigned long imaging = stvtest::wizard_page(wizard.id);
    if (!pressButton(wizard, kNextX, name + "-imaging")) return -2;
    Window damaged;
    waitFor([&] {
      damaged = findWindow("^Confirmation$", false);
      const unsigned long page = stvtest::wizard_page(wizard.id);
      return damaged.id != 0 || (page != 0 && page != imaging);
    });
    if (damaged.id != 0) {
      shot(name + "-question", damaged);
      if (!pageTurnsAfter(wizard, [&] { keys(damaged, "alt+y"); }, name + "-damaged")) return -2;
    } else if (!settle(wizard)) {
      return -2;
    }
    if (!nextPage(wizard)) return -2;                                   // archive file
    for (int page = 0; page < 5; ++page) if (!nextPage(wizard)) return -2;  // compression .. ready
    if (!pressButton(wizard, kNextX, name + "-proceed")) return -2;
    Window report = findWindow("^Error$");
    EXPECT_NE(report.id, 0u) << "the reason is reported";
    if (report.id == 0) return -2;
    shot(name + "-report", report);
    keys(report, yes ? "alt+y" : "alt+n");
    finish = findWindow(kFinishTitle, yes);
    if (finish.id != 0) {
      settle(finish);
      shot(name + "-finish", finish);
      click(finish, 555, 385);  // Exit
    }
    return program.waitExit();
  }

  std::string work;
  Window finish;
};

TEST_F(SectorModeQuestion, YesOnABrokenChainFinishes) {
  DataDisk disk(home);
  breakFatChain(disk);
  EXPECT_EQ(imageAndAnswer(disk.disks(), 150, true, "broken-chain"), 0);
  EXPECT_NE(finish.id, 0u) << "the finish dialog reports the image";
  EXPECT_EQ(archiveComments(work, "untitled", ""), "") << "the sector-by-sector archive reads";
}

TEST_F(SectorModeQuestion, NoCancelsAndLeavesNoArchive) {
  DataDisk disk(home);
  breakFatChain(disk);
  EXPECT_EQ(imageAndAnswer(disk.disks(), 150, false, "broken-chain-no"), 1);
  EXPECT_EQ(finish.id, 0u);
  EXPECT_TRUE(archiveVolumes(work, "untitled").empty());
}

// The whole disk, one of whose partitions is an ext3 made with a feature
// the module does not handle ("Unsupported FS version").
TEST_F(SectorModeQuestion, YesOnAWholeDiskWithAnUnsupportedExt3Finishes) {
  const std::string path = home.file("ext3.img");
  stvtest::make_disk(path, 48 << 20,
                     {{.size = 20480, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16,
                                                           .files = {stvtest::File("A.TXT", "a")}}},
                      {.size = 0, .type = 0x83,
                       .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3, .extra_args = {"-O", "dir_index"},
                                             .files = {stvtest::File("b.txt", "b")}}}});
  EXPECT_EQ(imageAndAnswer("STAVEMARK_DISKS=" + path, kDiskViewX, true, "unsupported-ext3"), 0);
  EXPECT_NE(finish.id, 0u) << "the finish dialog reports the image";
  EXPECT_EQ(archiveComments(work, "untitled", ""), "") << "the archive reads";
}

}  // namespace

// A typed password longer than the archive's record keeps its first 255
// characters, in both fields, and the archive opens with those.
namespace {

TEST_F(ProgramWindows, LongPasswordKeepsWhatTheArchiveHolds) {
  DataDisk disk(home);
  Window wizard;
  std::unique_ptr<Program> running = toCompressionPage(disk, home, wizard);
  ASSERT_NE(running, nullptr);
  Program& program = *running;
  const std::string work = home.file("work");
  ASSERT_TRUE(nextPage(wizard));  // splitting
  ASSERT_TRUE(nextPage(wizard));  // protection
  const std::string typed = std::string(250, 'p') + std::string(50, 'q');
  // Both fields are found while empty, once the wrapped text above them has
  // settled: the typed text fills the first.
  int settled = -1;
  ASSERT_TRUE(waitFor([&] { return std::exchange(settled, whiteArea(wizard, 396, 1)) == settled && settled > 0; }, 300));
  const int password = whiteArea(wizard, 396, 0), confirmation = whiteArea(wizard, 396, 1);
  click(wizard, 396, password + 9);
  stvtest::xdotool("type --delay 50 pp");  // a paced start for a fresh keyboard mapping
  keys(wizard, "ctrl+a BackSpace");
  stvtest::xdotool("type --delay 0 " + typed);
  click(wizard, 396, confirmation + 9);
  stvtest::xdotool("type --delay 0 " + typed);
  ASSERT_TRUE(nextPage(wizard)) << "the two fields agree";  // comments
  ASSERT_TRUE(nextPage(wizard));                             // ready
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  Window finish = findWindow(kFinishTitle);
  ASSERT_NE(finish.id, 0u);
  click(finish, 555, 385);  // Exit
  EXPECT_EQ(program.waitExit(), 0);
  EXPECT_EQ(archiveComments(work, "untitled", typed.substr(0, 255)), "");
  EXPECT_EQ(archiveComments(work, "untitled", typed), "(refused)");
}

}  // namespace

// A disk with unreadable sectors: the read-rate sample taken when Next
// leaves the action page meets them and asks, and whatever is answered there
// ends with the sample; the imaging then asks its own questions. An image
// made without sectors the user let go ends with exit status 2, after the
// finish dialog of a made image.
namespace {

class SampleQuestion : public ProgramWindows {
 protected:
  // One FAT16 partition holding kImagedFiles, free space behind it. Every
  // 256th sector of the free space is unreadable, so that every run the
  // sample reads there meets one, and so are two sectors of BIG.BIN's data.
  void SetUp() override {
    ProgramWindows::SetUp();
    path = home.file("bad.img");
    const stvtest::DiskImage image = stvtest::make_disk(
        path, 64 << 20, {{.size = 40960, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = kImagedFiles}}});
    const stvtest::Volume volume = image.volume(1);
    const std::string boot = stvtest::read_bytes(path, volume.offset, 512);
    const auto* b = reinterpret_cast<const uint8_t*>(boot.data());
    const uint32_t perCluster = b[13], reserved = b[14] | (b[15] << 8), fats = b[16];
    const uint32_t rootSectors = ((b[17] | (b[18] << 8)) * 32 + 511) / 512, perFat = b[22] | (b[23] << 8);
    stvtest::RunOptions mtools;
    mtools.env = {{"MTOOLS_SKIP_CHECK", "1"}};
    const std::string chain =
        stvtest::run_checked({"mshowfat", "-i", path + "@@" + std::to_string(volume.offset), "::BIG.BIN"}, mtools).out;
    const uint64_t cluster = std::stoul(chain.substr(chain.find('<') + 1));
    const uint64_t data = volume.offset / 512 + reserved + fats * perFat + rootSectors + (cluster - 2) * perCluster;
    settings = home.file("fryzo.txt");
    std::ofstream out(settings);
    for (const uint64_t s : {data + 200, data + 3000}) out << "bad " << path << " " << s << "\n";
    const uint64_t end = image.partition(1).start + image.partition(1).size;
    for (uint64_t s = end + 256; s < (64 << 20) / 512; s += 256) out << "bad " << path << " " << s << "\n";
  }

  // Images the partition: answers the sample's question with `sampleKeys`,
  // each of the imaging's with `imagingKeys`, and closes the finish dialog
  // when one comes. The program's exit status; -2 when a step did not come.
  int imageAnswering(const std::string& sampleKeys, const std::string& imagingKeys, const std::string& name) {
    work = home.file("work");
    stvtest::run({"/bin/mkdir", "-p", work});
    setWorkDirectory("Z:" + work + "/");
    Program program({"STAVEMARK_DISKS=" + path, "STAVEMARK_FRYZO=" + settings});
    Window wizard = findWindow(kTitle);
    if (wizard.id == 0 || !nextPage(wizard, "welcome") || !pressButton(wizard, kNextX, name + "-create")) return -2;
    // The disks are read: the sample meets an unreadable sector.
    Window question = findWindow("^Error$");
    EXPECT_NE(question.id, 0u) << "the sample's question";
    if (question.id == 0) return -2;
    shot(name + "-sample", question);
    keys(question, sampleKeys);
    if (!stvtest::wait_for_window_gone(question.id)) return -2;
    if (!waitFor([&] { return diskMapTop(wizard) >= 0; }) || !settle(wizard)) return -2;
    EXPECT_EQ(findWindow("^Error$", false).id, 0u) << "the sample asked again";
    clickDiskRow(wizard, 150, 32);
    if (!stvtest::wait_for_button(wizard.id, kNextX, kButtonY, name + "-chosen")) return -2;
    if (!nextPage(wizard, name + "-location") || !nextPage(wizard, name + "-file")) return -2;
    for (int page = 0; page < 5; ++page)
      if (!nextPage(wizard)) return -2;  // compression .. ready
    if (!pressButton(wizard, kNextX, name + "-proceed")) return -2;
    const Window finish = answerUntilFinished("^Error$", kFinishTitle, imagingKeys, asked, name + "-imaging");
    EXPECT_NE(finish.id, 0u) << "the image was made, as the user chose";
    if (finish.id == 0) return -2;
    shot(name + "-finish", finish);
    click(finish, 555, 385);  // Exit
    return program.waitExit();
  }

  std::string path, settings, work;
  int asked = 0;
};

TEST_F(SampleQuestion, IgnoreAllThereLeavesTheImagingItsOwnQuestions) {
  EXPECT_EQ(imageAnswering("alt+a", "alt+i", "sample-ignore-all"), 2) << "sectors were left out";
  EXPECT_EQ(asked, 2) << "each unreadable sector of the file is asked about";
  EXPECT_EQ(archiveComments(work, "untitled", ""), "") << "the archive reads";
}

TEST_F(SampleQuestion, CancelThereEndsTheSampleAndTheImagingAsks) {
  EXPECT_EQ(imageAnswering("alt+c", "alt+a", "sample-cancel"), 2) << "sectors were left out";
  EXPECT_EQ(asked, 1) << "the imaging asks, once with Ignore all";
}

}  // namespace
