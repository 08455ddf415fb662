// Image creation from the wizard's choices without a display: the writer the
// wizard prepares for an archive file (split, compressed, protected, with
// comments), the commit's hand-over of that writer to the engine, the
// archive restored onto an empty disk; going back forgets everything; no
// writer for a folder that takes no files or an unusable recorder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/wizard/archive_holder.h"
#include "app/commit/da_pending_dialog.h"
#include "app/create/image_creation.h"
#include "app/commit/media_prompt.h"
#include "app/commit/operation_summary.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_finish.h"
#include "backup/archive/builder.h"
#include "backup/archive/reader.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "host/win32_dir.h"
#include "platform/win32/registry.h"
#include "tests/app/support/imaging_choice.h"
#include "tests/app/support/tallowin_test_app.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/temp_dir.h"
#include "ui/files/file_browser.h"
#include "ui/files/select_drive_browser.h"
#include "ui/widgets/partition_selection.h"

namespace fs = std::filesystem;

namespace {

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

const stvtest::Tree kFatFiles = {
    stvtest::File("DOCS/NOTES.TXT", std::string(9000, 'n')),
    stvtest::File("BIG.BIN", noise(1500000, 3)),
};
const stvtest::Tree kNtfsFiles = {
    stvtest::File("Reports/summary of the year.txt", "twelve months"),
    stvtest::File("data.bin", noise(400000, 9)),
};

// Counts the engine's marked disks and partitions through the image listing.
uint32_t markedItems() {
  collectPendingOperations(0, true);
  const uint32_t count = summaryCount;
  clearOperationSummaryList(pendingOperationList);
  return count;
}

class ImageCreation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), 40 << 20, {
        {.size = 32768, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = kFatFiles}},
        {.size = 32768, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ntfs, .files = kNtfsFiles}},
    }));
  }
  static void TearDownTestSuite() {
    delete source_;
    delete dir_;
  }

  void SetUp() override {
    app_ = stvtest::tallowin_app();
    app_->mediaRequestCancelled = 0;
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{source_->path});
    wizard_ = new FXKTallowinWizard(app_, 0, nullptr);
    app_->wizard = wizard_;
    out_ = std::make_unique<stvtest::TempDir>();
  }
  void TearDown() override {
    app_->wizard = nullptr;
    delete wizard_;
    session_.reset();
    unsetenv("STAVEMARK_DRIVES");
  }

  void chooseDiskAndFile(const std::string& file) { ASSERT_TRUE(stvtest::chooseWholeDiskImage(wizard_, file)); }

  std::vector<fs::path> volumes(const std::string& stem) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(out_->path()))
      if (e.path().filename().string().rfind(stem, 0) == 0) out.push_back(e.path());
    return out;
  }

  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* source_;
  TallowinApp* app_ = nullptr;
  FXKTallowinWizard* wizard_ = nullptr;
  std::unique_ptr<sessiontest::Session> session_;
  std::unique_ptr<stvtest::TempDir> out_;
};

stvtest::TempDir* ImageCreation::dir_ = nullptr;
stvtest::DiskImage* ImageCreation::source_ = nullptr;

TEST_F(ImageCreation, SplitProtectedArchiveRestoresTheDisk) {
  chooseDiskAndFile(out_->file("backup.vkz"));
  wizard_->compressionLevel = 3;
  wizard_->splitType = 1;
  wizard_->splitSize = 1 << 20;
  wizard_->comments = FXWString(u"Weekly.notes");
  wizard_->password = FXWString(u"p\u00e4ssword");
  uint8_t status = 0xFF;
  ASSERT_TRUE(wizard_->prepareImageCreation(&status));
  EXPECT_EQ(status, 0);
  ASSERT_NE(wizard_->archiveWriter, nullptr);
  EXPECT_EQ(wizard_->archiveWriter->GetCompression().level, 3u) << "the writer's own record";
  EXPECT_EQ(mediaIsRemovable, 0) << "a folder on a fixed drive";
  EXPECT_GT(markedItems(), 0u);

  app_->resultCode = 0;
  app_->commitOperations();
  EXPECT_EQ(wizard_->archiveWriter, nullptr) << "the engine has the writer now";
  EXPECT_EQ(app_->resultCode, 0u);
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));

  const std::vector<fs::path> written = volumes("backup");
  EXPECT_GT(written.size(), 1u);
  for (const fs::path& v : written) EXPECT_LE(fs::file_size(v), 1u << 20) << v;

  // The archive asks for its password, keeps the comments and restores the disk.
  session_.reset();
  const stvtest::DiskImage target = stvtest::make_disk(out_->file("empty.img"), 40 << 20, {});
  session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{source_->path, target.path});
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(u16(out_->path()).c_str()));
  ArchiveHolder holder(app_);
  ASSERT_TRUE(holder.open(folder.get(), FXWString(u"backup.vkz")));
  EXPECT_EQ(holder.passwordPending, 1);
  EXPECT_FALSE(holder.checkPassword(FXWString(u"password")));
  ASSERT_TRUE(holder.checkPassword(FXWString(u"p\u00e4ssword")));
  uint32_t size = 0;
  holder.reader->GetComments(nullptr, size);
  // The archive drops the text's trailing zero bytes: the last unit may be short.
  std::u16string comments((size + 1) / 2, u'\0');
  holder.reader->GetComments(comments.data(), size);
  EXPECT_EQ(FXWString(comments.c_str()), wizard_->comments);
  ASSERT_TRUE(holder.unlock());
  engineCommand(31, 1);
  const uintptr_t archiveDisk = engineQuery(30);
  engineCommand(40, 0);
  engineCommand(6, 0);
  engineCommand(31, 2);
  engineCommand(28, archiveDisk);
  ASSERT_EQ(engineQuery(88), 0u);
  sessiontest::resetReports();
  volcore::engineRunQueued();
  EXPECT_TRUE(sessiontest::reports().empty());
  holder.close();
  session_.reset();
  EXPECT_EQ(stvtest::sfdisk_dump(target.path), stvtest::sfdisk_dump(source_->path));
  const stvtest::DiskImage restored = stvtest::read_table(target.path);
  stvtest::expect_files(restored.volume(1), stvtest::FsKind::Fat16, kFatFiles);
  stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ntfs, kNtfsFiles);
}

// Back from the ready page: the writer that never reached the engine is
// freed with the volume it began, and nothing stays marked.
TEST_F(ImageCreation, GoingBackForgetsTheWriter) {
  chooseDiskAndFile(out_->file("back.vkz"));
  ASSERT_TRUE(wizard_->prepareImageCreation());
  const uint32_t marked = markedItems();
  EXPECT_GT(marked, 0u);
  wizard_->forgetImageCreation();
  EXPECT_EQ(wizard_->archiveWriter, nullptr);
  EXPECT_EQ(markedItems(), 0u);
  EXPECT_TRUE(volumes("back").empty());
  // Preparing again after going back makes a new writer and new marks.
  ASSERT_TRUE(wizard_->prepareImageCreation());
  EXPECT_EQ(markedItems(), marked);
}

TEST_F(ImageCreation, AutomaticSplitFillsEachMedium) {
  chooseDiskAndFile(out_->file("auto.vkz"));
  wizard_->splitType = 0;
  wizard_->splitSize = 1 << 20;
  ASSERT_TRUE(wizard_->prepareImageCreation());
  app_->commitOperations();
  ASSERT_EQ(engineQuery(88), 0u);
  EXPECT_EQ(volumes("auto").size(), 1u) << "one volume, whatever splitSize says";
}

// A read-only drive, an unusable recorder folder, a recorder address that
// does not fit its record: no writer, and the reason's status.
TEST_F(ImageCreation, NoWriterWithoutAUsableDestination) {
  const std::string readOnly = out_->file("ro");
  fs::create_directories(readOnly);
  setenv("STAVEMARK_DRIVES", ("R=" + readOnly + ",fixed,readonly").c_str(), 1);
  chooseDiskAndFile("R:\\backup.vkz");
  uint8_t status = 0;
  EXPECT_FALSE(wizard_->prepareImageCreation(&status));
  EXPECT_EQ(status, 12) << "The file is read-only.";
  EXPECT_EQ(wizard_->archiveWriter, nullptr);
  EXPECT_TRUE(fs::is_empty(readOnly));
  engineCommand(16, 0);

  const struct {
    const char* folder;  // the recorder folder setting; null: none
    const char* address;
  } recorders[] = {
      {nullptr, "dev=1,0,0"},
      {"", "dev=1,0,0"},
      {"recorders", "dev=1,0,0"},
      {"C:\\recorders", "dev=1234,5678,90123"},
  };
  for (const auto& r : recorders) {
    HKEY key = nullptr;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvane\\CDRecord");
    if (r.folder != nullptr) {
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(r.folder),
                     static_cast<DWORD>(strlen(r.folder) + 1));
      RegCloseKey(key);
    }
    status = 0;
    EXPECT_EQ(createCdArchiveWriter(nullptr, FXWString(u"backup.vkz"), FXWString::fromUtf8(r.address), &status),
              nullptr)
        << r.address;
    EXPECT_EQ(status, 11) << r.address;
  }
}

TEST(FinishTexts, ByAction) {
  const struct {
    int32_t action;
    uint32_t text, title;
  } cases[] = {{kActionCreate, 211, 212}, {kActionRestore, 215, 216}, {kActionExplore, 213, 214}, {3, 217, 218}};
  for (const auto& c : cases) {
    EXPECT_EQ(finishTexts(c.action).text, c.text) << c.action;
    EXPECT_EQ(finishTexts(c.action).title, c.title) << c.action;
  }
}

}  // namespace

namespace {

// The timed bar of a recording: the current bar follows the clock over the
// expected duration, the total bar gains the step's weight; nothing moves
// once the duration has passed.
TEST(TimedProgress, FollowsTheClockWithinTheRange) {
  const struct {
    uint64_t elapsed;
    uint32_t range, base, weight;
    bool moves;
    uint32_t current, total;
  } cases[] = {
      {0, 1000, 500, 200, true, 0, 500},          {500, 1000, 500, 200, true, 500, 600},
      {999, 1000, 500, 200, true, 999, 699},      {1000, 1000, 500, 200, false, 0, 0},
      {5000000, 22949000, 0, 65535, true, 5000000, 14278},
      {100, 1000, 7, 0, true, 100, 7},            {0, 0, 0, 1, false, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t current = 0, total = 0;
    EXPECT_EQ(timedProgress(c.elapsed, c.range, c.base, c.weight, current, total), c.moves) << c.elapsed;
    if (!c.moves) continue;
    EXPECT_EQ(current, c.current) << c.elapsed;
    EXPECT_EQ(total, c.total) << c.elapsed;
  }
}

}  // namespace
