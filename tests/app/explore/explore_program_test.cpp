// explore_program_test.cpp --- exploring an archive and unplugging its drives in stvmark, driven with xdotool
//
// The archive holds FAT16, NTFS and ext2 partitions and is protected; it lies
// in D:\a.b as x.y.vkz, D: being a folder of the test. The drives are the
// image-mounting stand-in's: FUSE mounts under the test's own attach state,
// taken down after each test whatever it left.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/command/session.h"
#include "platform/stvattach/state/attach_entries.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/volumes.h"
#include "tests/app/support/program_driver.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/stvattach/attach_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/file_system.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"

namespace {

using namespace apptest;

const std::string kFatNotes(20000, 'f');
const std::string kNtfsData(30000, 'n');
const stvtest::Tree kFatFiles = {
    stvtest::File("README.TXT", "the FAT side\n"),
    stvtest::File("DOCS/NOTES.TXT", kFatNotes),
};
const stvtest::Tree kNtfsFiles = {
    stvtest::File("hello.txt", "the NTFS side\n"),
    stvtest::File("folder/data.bin", kNtfsData),
};

// Places in the wizard: the NTFS partition in page 26's view, its letter
// box, and page 1's radios (Restore, Explore and the fourth, Unplug).
constexpr int kNtfsX = 350;
constexpr int kLetterBoxX = 285, kLetterBoxY = 379;

constexpr uint32_t bit(char letter) { return 1u << (letter - 'A'); }

// The protected archive of the three partitions, made once; each test copies it.
stvtest::TempDir* made = nullptr;

void makeArchive() {
  made = new stvtest::TempDir;
  const std::string image = made->file("src.img");
  stvtest::make_disk(image, 48 << 20, {
      {.size = 24576, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA", .files = kFatFiles}},
      {.size = 24576, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ntfs, .label = "Win", .files = kNtfsFiles}},
      {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}},
  });
  sessiontest::Session session({image});
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(78, 1);
  engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(made->file("x.y"), 0)));
  ASSERT_EQ(engineQuery(88), 0u);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool next(const Window& wizard) { return nextPage(wizard); }

class ExploreProgram : public attachtest::AttachFixture {
 protected:
  static void SetUpTestSuite() {
    // Windows 9x attaches no NTFS: these runs attach an NT computer's drives.
    flavour_.emplace("nt");
    stvtest::start_x_display();
    if (made == nullptr) makeArchive();
  }
  static void TearDownTestSuite() { flavour_.reset(); }
  static inline std::optional<stvtest::WindowsFlavour> flavour_;
  void SetUp() override {
    AttachFixture::SetUp();
    setenv("STAVEMARK_HOME", home_.path().c_str(), 1);
    stvtest::run({"/bin/mkdir", "-p", archives_ + "/a.b"});
    stvtest::run({"/bin/cp", made->file("x.y.vkz"), archives_ + "/a.b/x.y.vkz"});
    // The desktop's handler: notes each call's arguments, one call a line.
    bin_ = dir_.file("bin");
    opened_ = dir_.file("opened");
    ::mkdir(bin_.c_str(), 0700);
    std::ofstream(bin_ + "/xdg-open") << "#!/bin/sh\necho \"$# $*\" >> '" << opened_ << "'\n";
    ::chmod((bin_ + "/xdg-open").c_str(), 0700);
    path_ = std::getenv("PATH");
    setenv("PATH", (bin_ + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    if (busy_ > 0) {
      kill(busy_, SIGKILL);
      waitpid(busy_, nullptr, 0);
    }
    setenv("PATH", path_.c_str(), 1);
    // Whatever the test left is taken down: helpers, then mounts.
    AttachFixture::TearDown();
  }

  // Page 25 of a start with "/mount:": the password typed and Next pressed.
  static void typePassword(const Window& wizard, const std::string& password) {
    keys(wizard, "ctrl+a BackSpace");
    stvtest::xdotool("type --delay 30 " + password);
  }

  // The explore branch from the start command to the finish dialog, with
  // the letters proposed; false when a step did not come.
  bool exploreWithProposedLetters() {
    Program program({}, {"/mount:D:\\a.b\\x.y.vkz"});
    Window wizard = findWindow(kTitle);
    if (wizard.id == 0 || !settle(wizard)) return false;
    typePassword(wizard, sessiontest::kArchivePassword);
    if (!next(wizard) || !next(wizard) || !pressButton(wizard, kNextX, "proceed")) return false;
    Window done = findWindow("Completed Assigning Letters$");
    if (done.id == 0) return false;
    stvtest::send_wm_delete(done.id);
    return program.waitExit() == 0;
  }

  // A process whose working folder is on the drive of `letter`.
  void holdDrive(char letter) {
    const std::string folder = stvattach::drive_folder(letter);
    std::string sh = "/bin/sh", c = "-c", script = "cd '" + folder + "' && exec sleep 600";
    char* argv[] = {sh.data(), c.data(), script.data(), nullptr};
    ASSERT_EQ(posix_spawn(&busy_, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    // The shell is in the folder once it runs sleep there.
    const bool settled = waitFor([&] {
      char link[4096] = {};
      const std::string cwd = "/proc/" + std::to_string(busy_) + "/cwd";
      return ::readlink(cwd.c_str(), link, sizeof link - 1) > 0 && std::string(link) == folder &&
             readFile("/proc/" + std::to_string(busy_) + "/comm") == "sleep\n";
    });
    ASSERT_TRUE(settled) << "the process did not settle in " << folder;
  }
  void releaseDrive() {
    kill(busy_, SIGKILL);
    waitpid(busy_, nullptr, 0);
    busy_ = -1;
  }

  // From a plain start to page 28, Unplug chosen on page 1.
  static bool toUnplugPage(const Window& wizard) {
    if (!next(wizard)) return false;
    keys(wizard, "alt+u");
    return next(wizard);
  }

  stvtest::TempDir home_;
  std::string bin_, opened_, path_;
  pid_t busy_ = -1;
};

// The start command names a protected archive: the password page comes
// first and refuses a wrong password; the letters page gives C: to FAT16 and
// E: to NTFS (D: holds the archive), none to ext2; the letter box takes NTFS
// off and gives it F:; Proceed attaches both read-only, opens each drive's
// folder, and the drives outlive the program.
TEST_F(ExploreProgram, ProtectedArchiveIsAttachedWithTheChosenLetters) {
  Program program({}, {"/mount:D:\\a.b\\x.y.vkz"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(settle(wizard));
  shot("explore-password", wizard);
  typePassword(wizard, "wrong");
  ASSERT_TRUE(pressButton(wizard, kNextX, "wrong-password"));
  Window error = findWindow("^Error$");
  ASSERT_NE(error.id, 0u) << "a wrong password is refused";
  shot("explore-wrong-password", error);
  keys(error, "Return");
  ASSERT_TRUE(windowGone("^Error$"));

  typePassword(wizard, sessiontest::kArchivePassword);
  ASSERT_TRUE(next(wizard)) << "the letters page";
  shot("explore-letters", wizard);
  clickDiskRow(wizard, kNtfsX, 32);
  // The box holds "Do not mount", "E:" (NTFS's own), "F:", ...: one up, then two down.
  stvtest::move_pointer(wizard.x + kLetterBoxX, wizard.y + kLetterBoxY);
  stvtest::xdotool("click 4");
  settle(wizard);
  shot("explore-ntfs-not-mounted", wizard);
  stvtest::xdotool("click 5");
  stvtest::xdotool("click 5");
  settle(wizard);
  shot("explore-ntfs-on-f", wizard);

  ASSERT_TRUE(next(wizard)) << "the ready page";
  shot("explore-ready", wizard);
  ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
  // The progress window can come and go between two looks: wait for it or
  // for the finish dialog, not for it alone.
  Window progress;
  waitFor([&] {
    progress = findWindow("^Assigning Logical Drive Letter$", false);
    return progress.id != 0 || findWindow("Completed Assigning Letters$", false).id != 0;
  });
  try {
    if (progress.id != 0) shot("explore-progress", progress);
  } catch (const std::exception&) {
    // The window went before the picture was taken: attaching was quick.
  }
  Window done = findWindow("Completed Assigning Letters$");
  ASSERT_NE(done.id, 0u) << "the finish dialog";
  shot("explore-finished", done);
  stvtest::send_wm_delete(done.id);
  EXPECT_EQ(program.waitExit(), 0);

  // Both drives are mounted read-only: fusefat for FAT16, ntfs-3g for NTFS.
  const std::vector<attachtest::Mount> c = attachtest::MountsUnder(stvattach::drive_folder('C'));
  const std::vector<attachtest::Mount> f = attachtest::MountsUnder(stvattach::drive_folder('F'));
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(c[0].type, "fuse.fusefat");
  EXPECT_EQ(f[0].type.rfind("fuse", 0), 0u) << f[0].type;
  EXPECT_EQ(c[0].options.rfind("ro", 0), 0u) << c[0].options;
  EXPECT_EQ(f[0].options.rfind("ro", 0), 0u) << f[0].options;
  EXPECT_TRUE(attachtest::MountsUnder(stvattach::drive_folder('E')).empty()) << "NTFS went to F:";

  // Every file reads back as it was, through the folder and through "C:\...".
  struct Expected {
    char letter;
    const char* name;
    std::string data;
  } files[] = {{'C', "README.TXT", "the FAT side\n"}, {'C', "DOCS/NOTES.TXT", kFatNotes},
               {'F', "hello.txt", "the NTFS side\n"}, {'F', "folder/data.bin", kNtfsData}};
  for (const Expected& e : files) {
    EXPECT_EQ(readFile(stvattach::drive_folder(e.letter) + "/" + e.name), e.data) << e.name;
    std::string windows = std::string(1, e.letter) + ":\\" + e.name;
    for (char& ch : windows)
      if (ch == '/') ch = '\\';
    win32::MappedPath mapped;
    ASSERT_TRUE(win32::MapPath(std::u16string(windows.begin(), windows.end()), &mapped)) << windows;
    EXPECT_EQ(readFile(mapped.host), e.data) << windows;
  }
  EXPECT_NE(GetLogicalDrives() & (bit('C') | bit('F')), 0u);
  for (char letter : {'C', 'F'}) {
    const stvtest::RunResult touched = stvtest::run({"touch", stvattach::drive_folder(letter) + "/NEW.TXT"});
    EXPECT_FALSE(touched.ok()) << letter << ": the drive is read-only";
  }
  // The desktop's handler was asked to show each drive's folder, and only
  // that; it runs on its own, so its notes may come a little later.
  std::string opened;
  waitFor([&] {
    opened = readFile(opened_);
    return std::count(opened.begin(), opened.end(), '\n') >= 2;
  });
  EXPECT_NE(opened.find("1 " + stvattach::drive_folder('C') + "\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("1 " + stvattach::drive_folder('F') + "\n"), std::string::npos) << opened;
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2) << opened;
}

// A new start offers Unplug; page 28 chooses both drives at first, page 29
// lists them. A process in C:'s folder makes Proceed ask; Cancel ends
// without a further message and C: stays. The next run's Retry, once the
// process has gone, detaches it and ends with the finish dialog.
TEST_F(ExploreProgram, UnplugAsksWhileADriveIsInUseAndDetachesOnRetry) {
  ASSERT_TRUE(exploreWithProposedLetters());
  ASSERT_EQ(stvattach::read_entries().size(), 2u);
  holdDrive('C');
  {
    Program program({});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    ASSERT_TRUE(next(wizard));
    shot("unplug-action", wizard);
    keys(wizard, "alt+u");
    ASSERT_TRUE(next(wizard)) << "Unplug leads to the drives";
    shot("unplug-drives", wizard);
    ASSERT_TRUE(next(wizard)) << "both drives are chosen at first, so Next is on";
    shot("unplug-ready", wizard);
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    Window question = findWindow("^Error$");
    ASSERT_NE(question.id, 0u) << "C: is in use";
    shot("unplug-in-use", question);
    keys(question, "Escape");
    EXPECT_EQ(program.waitExit(), 0);
    EXPECT_EQ(findWindow("^Error$", false).id, 0u) << "no message after Cancel";
  }
  const std::vector<stvattach::AttachedDisk> left = stvattach::read_entries();
  ASSERT_EQ(left.size(), 1u) << "E: went first (the last attached), C: stays";
  EXPECT_EQ(left[0].letters, bit('C'));
  EXPECT_EQ(attachtest::MountsUnder(stvattach::drive_folder('C')).size(), 1u);

  {
    Program program({});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    ASSERT_TRUE(toUnplugPage(wizard));
    ASSERT_TRUE(next(wizard));
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    Window question = findWindow("^Error$");
    ASSERT_NE(question.id, 0u) << "still in use";
    releaseDrive();
    keys(question, "alt+r");
    Window done = findWindow("Completed Unplugging Temporary Drives$");
    ASSERT_NE(done.id, 0u) << "the finish dialog";
    shot("unplug-finished", done);
    stvtest::send_wm_delete(done.id);
    EXPECT_EQ(program.waitExit(), 0);
  }
  EXPECT_EQ(GetLogicalDrives() & (bit('C') | bit('E')), 0u);
  ExpectNothingLeft();
}

// E:'s helper and mount tool end (killed, as a crash would) while the
// program that is to unplug it runs: Proceed unplugs both drives without a
// question and ends on the finish dialog, nothing of the drives is left
// mounted, and E: attaches again.
TEST_F(ExploreProgram, UnplugOfADriveWhoseProcessesEndedFinishes) {
  ASSERT_TRUE(exploreWithProposedLetters());
  ASSERT_EQ(stvattach::read_entries().size(), 2u);
  {
    Program program({});
    Window wizard = findWindow(kTitle);
    ASSERT_NE(wizard.id, 0u);
    ASSERT_TRUE(toUnplugPage(wizard));
    ASSERT_TRUE(next(wizard)) << "both drives are chosen at first";
    ASSERT_NO_FATAL_FAILURE(CrashDrive('E', Crash::kBoth));
    ASSERT_TRUE(pressButton(wizard, kNextX, "proceed"));
    Window done = findWindow("Completed Unplugging Temporary Drives$");
    ASSERT_NE(done.id, 0u) << "the finish dialog";
    EXPECT_EQ(findWindow("^Error$", false).id, 0u) << "no question came";
    shot("unplug-ended-drive-finished", done);
    stvtest::send_wm_delete(done.id);
    EXPECT_EQ(program.waitExit(), 0);
  }
  EXPECT_EQ(GetLogicalDrives() & (bit('C') | bit('E')), 0u);
  ExpectNothingLeft();
  Record again = MakeRecord("a.b\\x.y", 'E', sessiontest::kArchivePassword);
  again.descriptor.item = 1;  // the FAT partition: item 0 is the disk
  uint32_t id = 0;
  EXPECT_EQ(Plug(again, &id), VB_OK) << "E: is free";
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

// Every letter from C to Y is a drive (Z: is the root): no letter can be
// given, the page says so and stays.
TEST_F(ExploreProgram, NoFreeLetterIsSaidAndThePageStays) {
  std::string drives = "D=" + archives_ + ",fixed";
  for (char letter = 'C'; letter <= 'Y'; ++letter) {
    if (letter == 'D') continue;
    const std::string folder = dir_.file(std::string("drive") + letter);
    ::mkdir(folder.c_str(), 0700);
    drives += std::string(";") + letter + "=" + folder;
  }
  setenv("STAVEMARK_DRIVES", drives.c_str(), 1);
  Program program({}, {"/mount:D:\\a.b\\x.y.vkz"});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(settle(wizard));
  typePassword(wizard, sessiontest::kArchivePassword);
  const std::vector<unsigned long> header = stvtest::screen_pixels(wizard.x + 4, wizard.y + 4, 300, 20);
  ASSERT_TRUE(pressButton(wizard, kNextX, "password"));
  Window error = findWindow("^Error$");
  ASSERT_NE(error.id, 0u) << "no free letter";
  shot("explore-no-letter", error);
  keys(error, "Return");
  ASSERT_TRUE(windowGone("^Error$"));
  settle(wizard);
  EXPECT_EQ(stvtest::screen_pixels(wizard.x + 4, wizard.y + 4, 300, 20), header) << "the password page stays";
  stvtest::send_wm_delete(wizard.id);
  Window question = findWindow("^Quit$");
  ASSERT_NE(question.id, 0u);
  keys(question, "alt+y");
  EXPECT_EQ(program.waitExit(), 0);
}

// Explore chosen on the action page: the archive is picked in the browser
// (opened in the folder of last time), its password asked, then the letters.
TEST_F(ExploreProgram, ArchiveChosenInTheBrowserAsksItsPasswordThenTheLetters) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Stavemark\\SETTINGS", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string folder = "D:\\a.b\\";
  RegSetValueExA(key, "WorkDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>(folder.size() + 1));
  RegCloseKey(key);

  Program program({});
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(next(wizard));
  keys(wizard, "alt+e");
  ASSERT_TRUE(next(wizard)) << "Explore leads to the archive browser";
  clickWhiteArea(wizard, 300, 8);  // the file name field
  keys(wizard, "ctrl+a BackSpace");
  stvtest::xdotool("type --delay 30 x.y.vkz");
  settle(wizard);
  shot("explore-archive", wizard);
  ASSERT_TRUE(next(wizard)) << "the password page";
  shot("explore-archive-password", wizard);
  typePassword(wizard, sessiontest::kArchivePassword);
  ASSERT_TRUE(next(wizard)) << "the letters page";
  shot("explore-archive-letters", wizard);
  EXPECT_EQ(findWindow("^Error$", false).id, 0u);
  stvtest::send_wm_delete(wizard.id);
  Window question = findWindow("^Quit$");
  ASSERT_NE(question.id, 0u);
  keys(question, "alt+y");
  EXPECT_EQ(program.waitExit(), 0);
  EXPECT_TRUE(stvattach::read_entries().empty()) << "nothing is attached before Proceed";
}

// Without fusefat the library cannot start: one message, Explore disabled,
// and no Unplug even with a drive attached.
TEST_F(ExploreProgram, WithoutTheMountingToolsExploreIsOffAndUnplugAbsent) {
  ASSERT_TRUE(exploreWithProposedLetters());
  const std::string tools = dir_.file("tools");
  ::mkdir(tools.c_str(), 0700);
  for (const char* tool : {"fusermount3", "ntfs-3g"}) {
    std::string found = stvtest::run({"/bin/sh", "-c", std::string("command -v ") + tool}).out;
    while (!found.empty() && found.back() == '\n') found.pop_back();
    ASSERT_FALSE(found.empty()) << tool;
    ASSERT_EQ(::symlink(found.c_str(), (tools + "/" + tool).c_str()), 0);
  }
  setenv("PATH", (bin_ + ":" + tools).c_str(), 1);
  Program program({});
  setenv("PATH", (bin_ + ":" + path_).c_str(), 1);
  Window error = findWindow("^Error$");
  ASSERT_NE(error.id, 0u) << "the library cannot start";
  shot("explore-no-library", error);
  keys(error, "Return");
  Window wizard = findWindow(kTitle);
  ASSERT_NE(wizard.id, 0u);
  ASSERT_TRUE(next(wizard));
  shot("explore-no-library-action", wizard);
  EXPECT_EQ(findWindow("^Error$", false).id, 0u) << "said once";
  // Explore is off and Unplug absent: their hot keys change nothing on the
  // page, while Restore's chooses it.
  auto page = [&] {
    std::vector<unsigned long> shown = stvtest::settled_pixels(wizard.id, wizard.x, wizard.y + 70, 600, 320);
    EXPECT_FALSE(shown.empty()) << "the page holds still";
    return shown;
  };
  const std::vector<unsigned long> before = page();
  keys(wizard, "alt+e");
  EXPECT_EQ(page(), before) << "Explore is disabled";
  keys(wizard, "alt+u");
  EXPECT_EQ(page(), before) << "no fourth radio";
  keys(wizard, "alt+r");
  EXPECT_NE(page(), before) << "Restore can be chosen";
  stvtest::send_wm_delete(wizard.id);
  Window question = findWindow("^Quit$");
  ASSERT_NE(question.id, 0u);
  keys(question, "alt+y");
  EXPECT_EQ(program.waitExit(), 0);
}

}  // namespace
