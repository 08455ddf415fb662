// The box of an engine error met while imaging or restoring, read back from
// the shown window: the engine's text and the advice stay apart; a flush the
// system fails during Proceed of an image, or of a restore onto a disk
// image, ends with the write error's box and no "Completed" dialog, and the
// program's exit status says it failed; so does a restore the user
// cancelled mid-way, with no box at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "engine/base/error.h"
#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "platform/fryzo/fryzo.h"
#include "tests/app/support/imaging_choice.h"
#include "tests/session/archive_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/drive_flushes.h"
#include "tests/support/file_flushes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/gui_drive.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/dialogs/message_box.h"
#include "ui/text/text_view.h"

namespace {

// The sectors whose writes the disk library answers as held by another
// program (a device that appeared over them while the restore ran), from
// the first to before the second; none while they are equal.
std::atomic<uint64_t> gHeldFrom{0}, gHeldTo{0};

}  // namespace

// The test program links the disk library's write wrapped: it is the
// library's own but where the case holds the sectors.
extern "C" {
uint32_t __real_sbWriteDrive(sbHandle, uint32_t, uint32_t, uint32_t, const void*);

uint32_t __wrap_sbWriteDrive(sbHandle drive, uint32_t low, uint32_t high, uint32_t count, const void* buffer) {
  const uint64_t start = (uint64_t{high} << 32) | low;
  if (start < gHeldTo.load() && start + count > gHeldFrom.load()) return SB_ERROR_SHARING_VIOLATION;
  return __real_sbWriteDrive(drive, low, high, count, buffer);
}
}  // extern "C"

namespace {

namespace fs = std::filesystem;

TallowinApp* theApp = nullptr;
stvtest::TempDir* scratch = nullptr;
std::optional<stvtest::WindowsFlavour> flavour;

void shot(const std::string& name, unsigned long window) {
  const char* binary = std::getenv("STV_BINARY_DIR");
  const std::string dir = std::string(binary != nullptr ? binary : ".") + "/screenshots";
  fs::create_directories(dir);
  stvtest::screenshot(dir + "/stvmark-" + name + ".png", window);
}

// The process's program, created once (its engine session and wizard, not shown).
void startProgram() {
  if (theApp != nullptr) return;
  flavour.emplace("nt");
  stvtest::start_x_display();
  stvtest::install_ui_catalogue();
  scratch = new stvtest::TempDir;
  setenv("STAVEMARK_HOME", scratch->path().c_str(), 1);
  theApp = new TallowinApp;
  static int argc = 1;
  static char name[] = "app_operation_error_window_test";
  static char* argv[] = {name, nullptr};
  theApp->init(argc, argv);
  theApp->create();
}

// Runs `work` while a user waits for the box that comes (an error, or the
// finish dialog), shoots it and closes it with Return: the text of the box
// when it was a message box, else "".
std::string closeTheBox(const std::string& shotName, const std::function<void()>& work,
                        stvtest::WorkOn where = stvtest::WorkOn::kWorker) {
  std::string text;
  stvtest::drive_gui(
      *theApp,
      [&] {
        const unsigned long box = stvtest::wait_for_window("^Error$|Completed");
        ASSERT_NE(box, 0u);
        shot(shotName, box);
        theApp->callOnGuiThread([&] {
          for (FX::FXWindow* w = theApp->getRootWindow()->getFirst(); w != nullptr; w = w->getNext())
            if (auto* message = dynamic_cast<FXKMessageBox*>(w); message != nullptr && message->shown())
              text = message->textView()->plainText().toUtf8();
        });
        stvtest::press_keys(box, "Return");
        EXPECT_TRUE(stvtest::wait_for_window_gone(box)) << "Return closes the box";
      },
      work, where);
  return text;
}

class RestoreTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startProgram(); }
};

// A read or write error during a restore: the engine's text, then its
// advice as a paragraph of its own.
TEST_F(RestoreTexts, ErrorBoxKeepsTheErrorAndItsAdviceApart) {
  struct Case {
    uint32_t code;
    const char* english;
    uint32_t advice;
  };
  theApp->wizard->action = kActionRestore;
  for (const Case& c : {Case{4, "Write error", 1153}, Case{3, "Read error", 1152}}) {
    SCOPED_TRACE(c.code);
    const std::string text = closeTheBox("restore-error-" + std::to_string(c.code), [&] {
      theApp->reportOperationError(0, 0, false, c.code, c.english, false);
    });
    EXPECT_EQ(text, std::string(c.english) + "\n\n" + FXWString(messageText(c.advice)).toUtf8());
  }
  theApp->wizard->action = kActionCreate;
}

class FlushFailure : public ::testing::Test {
 protected:
  static constexpr uint64_t kDiskBytes = 16 << 20;

  static void SetUpTestSuite() {
    startProgram();
    source_ = new stvtest::DiskImage(stvtest::make_disk(scratch->file("src.img"), kDiskBytes, {
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
                                             .files = {stvtest::File("A.TXT", std::string(9000, 'a'))}}},
    }));
    // The archive the restore starts from.
    imageWholeDisk(source_->path, "disk");
  }

  // The engine's session over `disks`, journaling, so that what is queued
  // waits for Proceed.
  static void startSession(const std::vector<std::string>& disks) {
    volcore::engineEndSession();
    stvtest::set_disks(disks);
    volcore::engineStartSession(volcore::kSessionJournal);
  }

  // The disk image at `path` imaged whole into the archive `name` of the
  // scratch folder.
  static void imageWholeDisk(const std::string& path, const std::string& name) {
    startSession({path});
    ASSERT_TRUE(sessiontest::imageFirstDisk(scratch->file(name), 1 << 20));
  }

  // A session over the disk image `dest` alone, the restore of the whole
  // disk of the archive `name` onto it queued as the wizard does.
  static void queueWholeDiskRestore(const std::string& dest, const std::string& name) {
    startSession({dest});
    theApp->wizard->action = kActionRestore;
    const uint32_t archive = sessiontest::openArchiveDisk(sessiontest::openArchive(scratch->file(name)));
    ASSERT_NE(archive, 0u);
    engineCommand(40, 0);
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(28, archive);
    ASSERT_EQ(engineQuery(88), 0u);
  }

  // Proceed on the ready page, on the GUI thread as the program runs it.
  static std::string proceed(const std::string& shotName) {
    return closeTheBox(shotName, [] { theApp->wizard->onFinish(); }, stvtest::WorkOn::kGuiThread);
  }

  static int volumes(const std::string& stem) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(scratch->path())) n += e.path().filename().string().rfind(stem, 0) == 0;
    return n;
  }

  static inline stvtest::DiskImage* source_ = nullptr;
};

// The folder's flush after the last volume took its name fails: the box
// says the archive could not be written, and no archive is left.
TEST_F(FlushFailure, ImageEndsWithTheWriteErrorAndNoArchive) {
  startSession({source_->path});
  FXKTallowinWizard* wizard = theApp->wizard;
  wizard->action = kActionCreate;
  ASSERT_TRUE(stvtest::chooseWholeDiskImage(wizard, scratch->file("flush.vkz")));
  wizard->splitType = 1;
  wizard->splitSize = 1 << 20;
  ASSERT_TRUE(wizard->prepareImageCreation());
  stvtest::FileFlushes flushes;
  flushes.fail([](const stvtest::FileFlushes::Call& c) { return c.folder && c.entries.count("flush.vkz") > 0; }, EIO);

  EXPECT_EQ(proceed("flush-failed-image"), FXWString(messageText(1125)).toUtf8());
  EXPECT_EQ(engineQuery(88), 21u) << "the image failed";
  EXPECT_EQ(engineQuery(203), 4u) << "Write error";
  EXPECT_EQ(theApp->exitStatus(), 1);
  EXPECT_EQ(volumes("flush"), 0) << "no archive is left";
}

// The restored disk image's flush fails at the commit: the box gives the
// write error and its advice.
TEST_F(FlushFailure, RestoreEndsWithTheWriteError) {
  const std::string dest = stvtest::make_image(scratch->file("dest.img"), kDiskBytes);
  stvtest::DriveFlushes disk(dest, EIO);
  queueWholeDiskRestore(dest, "disk");

  EXPECT_EQ(proceed("flush-failed-restore"), "Write error\n\n" + FXWString(messageText(1153)).toUtf8());
  EXPECT_EQ(engineQuery(88), 8u) << "the apply failed";
  EXPECT_EQ(engineQuery(203), 4u) << "Write error";
  EXPECT_EQ(theApp->exitStatus(), 1);
  EXPECT_EQ(disk.events(), "wf") << "written, then flushed after the last write";
}

class MidwayCancel : public FlushFailure {
 protected:
  // A disk of two FAT16 partitions, imaged whole.
  static void SetUpTestSuite() {
    startProgram();
    two_ = new stvtest::DiskImage(stvtest::make_disk(scratch->file("two.img"), kDiskBytes, {
        {.size = 12288, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("A.TXT", "a")}}},
        {.size = 12288, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("B.TXT", "b")}}},
    }));
    imageWholeDisk(two_->path, "two");
  }
  void TearDown() override { gHeldFrom = gHeldTo = 0; }

  static inline stvtest::DiskImage* two_ = nullptr;
};

// A whole-disk restore reaches the second partition's sectors, which another
// program holds, once the first is written: the question of a disk in use
// comes, and Cancel ends the restore as cancelled. No box tells of an
// error, no "Completed" dialog comes, and the program's exit status says the
// restore failed.
TEST_F(MidwayCancel, WholeDiskRestoreCancelledAtTheDiskInUseQuestion) {
  const std::string dest = stvtest::make_image(scratch->file("midway.img"), kDiskBytes);
  queueWholeDiskRestore(dest, "two");
  gHeldTo = two_->partition(2).start + two_->partition(2).size;
  gHeldFrom = two_->partition(2).start;

  stvtest::drive_gui(
      *theApp,
      [&] {
        const unsigned long box = stvtest::wait_for_window("^Warning!$|^Error$|Completed");
        ASSERT_NE(box, 0u);
        shot("restore-midway-in-use", box);
        stvtest::press_keys(box, "alt+c");
        EXPECT_TRUE(stvtest::wait_for_window_gone(box));
      },
      [] { theApp->wizard->onFinish(); }, stvtest::WorkOn::kGuiThread);
  EXPECT_EQ(engineQuery(volcore::kQueryLastErrorCode), volcore::ErrCanceled.code);
  EXPECT_EQ(theApp->exitStatus(), 1) << "a cancelled restore is no success";
  // What README tells of such a disk: the first partition restored, but no
  // table pointing at it (this disk had none: its first sector stays blank).
  const stvtest::Partition& first = two_->partition(1);
  EXPECT_TRUE(stvtest::read_bytes(dest, first.start * 512, 64 * 512) ==
              stvtest::read_bytes(two_->path, first.start * 512, 64 * 512))
      << "the first partition was restored";
  EXPECT_EQ(stvtest::read_bytes(dest, 0, 512), std::string(512, '\0')) << "a table was written";
}

}  // namespace
