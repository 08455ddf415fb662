// Restore steps over an engine session as the program runs it (journal off
// outside the named groups): an archive of a FAT16 + NTFS disk written by the
// engine, local destination disks made with sfdisk, the archive file on a
// local partition. Results are applied as Proceed does and checked with
// sfdisk, the file systems' checkers and the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commit/operation_summary.h"
#include "app/restore/restore_selection.h"
#include "backup/archive/builder.h"
#include "backup/archive/reader.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/windows_flavour.h"
#include "tests/ui/ui_catalogue.h"
#include "library/locale_format.h"

namespace {

namespace fs = std::filesystem;
using stvtest::FsKind;

constexpr uint64_t kSourceBytes = 16 << 20;
constexpr uint32_t kFatSectors = 16384;   // 8 MiB
constexpr uint32_t kNtfsSectors = 10240;  // 5 MiB

const stvtest::Tree kFatFiles = {
    stvtest::File("A.TXT", "alpha"),
    stvtest::File("DIR/NOISE.BIN", edittest::pattern(900, 3)),
    stvtest::File("Long name of a restored file.txt", std::string(6000, 'l')),
};
const stvtest::Tree kNtfsFiles = {
    stvtest::File("docs/readme.txt", std::string(9000, 'r')),
    stvtest::File("data.bin", edittest::pattern(300, 8)),
};

// How many named groups the engine's journal holds.
int journalGroups() {
  int n = 0;
  for (volcore::JournalEntry* e = volcore::journalFirst(); e != nullptr && e != volcore::journalCursor(); e = e->next)
    if (e->code == volcore::kGroupMarker) ++n;
  return n;
}

// The record page 14 or 16 writes for an object: partition `number` (scheme
// 0) of disk `diskIndex` of the current computer, or the disk itself.
PartitionSelectionItem recordOf(int diskIndex, int number) {
  engineCommand(31, static_cast<uintptr_t>(diskIndex));
  PartitionSelectionItem r;
  r.disk = static_cast<int>(engineQuery(30));
  if (number == 0) {
    r.isDisk = 1;
    r.objectNumber = -1;
    return r;
  }
  engineCommand(29, static_cast<uintptr_t>(number));
  r.objectNumber = static_cast<int>(engineQuery(36));
  r.start = static_cast<uint32_t>(engineQuery(56));
  r.fsKind = static_cast<uint8_t>(engineQuery(62));
  return r;
}

// The free space of a local disk that starts at `start`.
PartitionSelectionItem freeSpaceOf(int diskIndex, uint32_t start) {
  engineCommand(6, 0);
  engineCommand(31, static_cast<uintptr_t>(diskIndex));
  PartitionSelectionItem r;
  r.disk = static_cast<int>(engineQuery(30));
  r.unallocated = 1;
  r.start = start;
  return r;
}

// The first free space of local disk `diskIndex`, wherever it starts.
PartitionSelectionItem firstFreeSpaceOf(int diskIndex) {
  engineCommand(6, 0);
  engineCommand(31, static_cast<uintptr_t>(diskIndex));
  engineCommand(35, 0);
  do engineCommand(12, 0);
  while (engineQuery(35) != 0 && engineQuery(177) == 0);
  return freeSpaceOf(diskIndex, static_cast<uint32_t>(engineQuery(56)));
}

// Target marks on the local computer: for each object the walk reaches, its
// start sector and whether it is a partition.
struct Mark {
  uint32_t disk;
  uint32_t start;
  bool partition;
  bool operator==(const Mark&) const = default;
};
std::vector<Mark> marked() {
  std::vector<Mark> out;
  engineCommand(6, 0);
  engineCommand(29, 0);
  for (;;) {
    engineCommand(13, 0);
    if (engineQuery(35) == 0) break;
    if (engineQuery(20) != 0)
      out.push_back({static_cast<uint32_t>(engineQuery(30)), static_cast<uint32_t>(engineQuery(56)),
                     engineQuery(181) != 0});
  }
  return out;
}

class RestoreSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The steps below are an NT computer's: on 9x the stand-in gives the
    // disks' FAT partitions the running system's letters.
    flavour_.emplace("nt");
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(edittest::makeDisk(dir_->file("src.img"), kSourceBytes, {
        {.start = 512, .size = kFatSectors, .fs = stvtest::FsSpec{.kind = FsKind::Fat16, .label = "DATA", .files = kFatFiles}},
        {.size = kNtfsSectors, .fs = stvtest::FsSpec{.kind = FsKind::Ntfs, .files = kNtfsFiles}},
        {.size = 2048, .type = 0x83},
    }));
    sessiontest::Session session({source_->path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    fs::create_directories(archiveFolder());
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(archiveFolder() + "/disk", 1 << 20)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }
  static void TearDownTestSuite() {
    fryzo::reset_settings();
    delete source_;
    delete dir_;
    flavour_.reset();
  }
  static std::string archiveFolder() { return dir_->path() + "/store"; }

  void SetUp() override {
    tmp_ = std::make_unique<stvtest::TempDir>();
    // The disk whose only partition holds the archive's folder, as D:.
    store_ = edittest::makeDisk(tmp_->file("store.img"), kSourceBytes, {{.start = 512, .size = 24576, .type = 0x83}});
    fryzo::set_volume(store_->path, 512, {.letter = 'D', .mount_point = archiveFolder()});
  }
  void TearDown() override {
    selection_.reset();
    session_.reset();
    fryzo::reset_settings();
  }

  // The program's session over the local disks (the store disk last), with
  // the archive open as its second computer.
  // `archiveFirst`: as the program does, the archive is opened before the
  // local disks, so its disk takes the engine's first number.
  void start(std::vector<std::string> disks, bool archiveFirst = false) {
    disks.push_back(store_->path);
    session_ = std::make_unique<sessiontest::Session>(disks, volcore::kSessionNoDisks);
    if (!archiveFirst) {
      engineCommand(14, 0);
      ASSERT_EQ(engineQuery(117), 0u);
    }
    reader_ = sessiontest::openArchive(archiveFolder() + "/disk");
    ASSERT_NE(reader_, nullptr);
    engineCommand(41, reinterpret_cast<uintptr_t>(reader_));
    ASSERT_EQ(engineQuery(88), 0u);
    if (archiveFirst) {
      engineCommand(6, 0);
      engineCommand(14, 0);
      ASSERT_EQ(engineQuery(117), 0u);
    }
    RestoreSelectionHost host;
    host.openArchive = [] {
      engineCommand(27, 0);
      engineCommand(5, 0);
      return true;
    };
    host.clearDiskSelection = [] { engineCommand(6, 0); };
    host.archivePath = [] {
      const std::string p = archiveFolder() + "/disk.vkz";
      return FXWString(std::u16string(p.begin(), p.end()).c_str());
    };
    host.setShowChosen = [this](bool on) { showChosen_ = on; };
    host.showError = [this](const FXWString& text) { errors_.push_back(text.toUtf8()); };
    host.chosenFileSystem = [this] { return chosenKind_; };
    host.chosenSize = [](uint64_t& before, uint64_t& size) {
      before = 0;
      size = static_cast<uint64_t>(engineQuery(70)) * 512;
    };
    selection_ = std::make_unique<RestoreSelection>(host, resizeChoice_, kindChoice_, letterChoice_, driveLetter_);
    resizeChoice_ = 0;
    ASSERT_TRUE(selection_->offerSourcePartitions(true));
  }

  // Page 14: the archive's partition `number` (0: its disk) is chosen and Next pressed.
  void chooseSource(int number) {
    engineCommand(27, 0);
    engineCommand(5, 0);
    const PartitionSelectionItem s = recordOf(1, number);
    ASSERT_TRUE(selection_->restoreSources.add(&s));
    selection_->beginStep();
  }

  // Entering page 16 as the wizard prepares it.
  bool enterTargetPage() {
    if (!selection_->addRestoreItem(true)) return false;
    if (selection_->lastSourceIsDisk()) {
      engineCommand(6, 0);
      selection_->markDiskTargets();
    } else {
      selection_->applyRestoreKind();
      engineCommand(6, 0);
      selection_->markPartitionTargets();
    }
    engineCommand(6, 0);
    return true;
  }

  // Next (page number) and Back (negated) from the current page, as the
  // wizard's flow runs the restore rows. Page 14 chooses the archive's FAT
  // partition, page 16 the free space after the destination's partition.
  void walk(const std::vector<int>& moves) {
    for (int move : moves) {
      if (move > 0) {
        if (page_ == 14 && !sourceShown_) chooseSourceOnly(1);
        if (page_ == 16) {
          selection_->targetSelection.clear();
          const PartitionSelectionItem t = freeSpaceOf(1, 4608);
          selection_->targetSelection.add(&t);
        }
        if (page_ == 22) another_ = move == 14 ? 0 : 1;
        ASSERT_TRUE(selection_->leavePage(page_, another_)) << "leaving " << page_;
        if (move == 16) {
          ASSERT_TRUE(selection_->prepareTargetPage());
        } else {
          ASSERT_TRUE(selection_->enterPage(move)) << "entering " << move;
        }
        if (move == 14) sourceShown_ = false;
        if (move == 19) chosenKind_ = selection_->restoreItems.last()->fileSystemKind;
        page_ = move;
      } else {
        selection_->backFromPage(page_, true);
        selection_->backToPage(-move);
        if (page_ == 14) sourceShown_ = false;
        if (-move == 14) sourceShown_ = true;
        page_ = -move;
      }
    }
  }
  // Back to page 12 and on to 14 again.
  void engineRevert() {
    volcore::engineRevert();
    selection_->reset();
    selection_->offerSourcePartitions(true);
    page_ = 14;
    sourceShown_ = false;
  }
  void chooseSourceOnly(int number) {
    engineCommand(27, 0);
    engineCommand(5, 0);
    const PartitionSelectionItem s = recordOf(1, number);
    ASSERT_TRUE(selection_->restoreSources.add(&s));
    sourceShown_ = true;
  }

  // Pages 18 to 20 with what they propose; `size` (sectors, 0: as
  // proposed) is set on the size page.
  void passTypeFileSystemAndSizePages(uint32_t size) {
    selection_->enterTypePage();
    ASSERT_TRUE(selection_->applyPartitionType());
    selection_->enterFileSystemPage();
    chosenKind_ = selection_->restoreItems.last()->fileSystemKind;
    ASSERT_TRUE(selection_->applyFileSystem());
    selection_->enterSizePage();
    if (size != 0) engineCommand(70, size);
    ASSERT_TRUE(selection_->applyPartitionSize());
  }

  bool chooseTarget(const PartitionSelectionItem& t) {
    selection_->targetSelection.clear();
    selection_->targetSelection.add(&t);
    return selection_->acceptDestination();
  }

  static inline std::optional<stvtest::WindowsFlavour> flavour_;
  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* source_;
  std::unique_ptr<stvtest::TempDir> tmp_;
  std::optional<stvtest::DiskImage> store_;
  std::unique_ptr<sessiontest::Session> session_;
  volcore::BackupImageReaderImp* reader_ = nullptr;
  std::unique_ptr<RestoreSelection> selection_;
  int32_t resizeChoice_ = 1, kindChoice_ = 0, letterChoice_ = 1;
  char driveLetter_ = 'C';
  uint8_t chosenKind_ = 0;
  bool showChosen_ = false;
  int page_ = 14;
  int32_t another_ = 1;
  bool sourceShown_ = false;
  std::vector<std::string> errors_;
};

stvtest::TempDir* RestoreSteps::dir_ = nullptr;
stvtest::DiskImage* RestoreSteps::source_ = nullptr;

// A partition goes into free space at a larger size: the free space is
// offered, the partition holding the archive is not, each choice is one
// group, and the applied result is a clean, larger FAT16 with every file.
TEST_F(RestoreSteps, PartitionIntoFreeSpaceAtLargerSize) {
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 24 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  start({dest.path});
  chooseSource(1);
  resizeChoice_ = 0;
  ASSERT_TRUE(enterTargetPage());
  EXPECT_EQ(selection_->restoreItems.count(), 1);
  const std::vector<Mark> marks = marked();
  EXPECT_NE(std::find_if(marks.begin(), marks.end(), [](const Mark& m) { return !m.partition && m.start == 4608; }),
            marks.end())
      << "the free space after the destination's partition";
  engineCommand(6, 0);
  const uint32_t storeDisk = static_cast<uint32_t>(recordOf(2, 0).disk);
  for (const Mark& m : marks) EXPECT_FALSE(m.partition && m.disk == storeDisk) << "the archive's partition";

  ASSERT_TRUE(chooseTarget(freeSpaceOf(1, 4608)));
  EXPECT_EQ(journalGroups(), 1);
  selection_->enterTypePage();
  EXPECT_EQ(kindChoice_, 0) << "the source was primary";
  ASSERT_TRUE(selection_->applyPartitionType());
  selection_->enterFileSystemPage();
  chosenKind_ = selection_->restoreItems.last()->fileSystemKind;
  ASSERT_TRUE(selection_->applyFileSystem());
  selection_->enterSizePage();
  engineCommand(70, 24576);
  ASSERT_TRUE(selection_->applyPartitionSize());
  selection_->enterLetterPage();
  letterChoice_ = 0;
  ASSERT_TRUE(selection_->applyDriveLetter());
  EXPECT_EQ(journalGroups(), 4) << "destination, type, file system, size; no letter";
  EXPECT_TRUE(errors_.empty());

  sessiontest::resetReports();
  volcore::engineRunQueued();
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  EXPECT_EQ(after.partition(1).start, 512u);
  EXPECT_NEAR(static_cast<double>(after.partition(2).size), 24576.0, 1024.0) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

// Back and Next over pages 14 to 22 (a page number: Next to it; negated:
// Back to it), each row from page 14 with nothing chosen: the restore list
// holds one item per partition step, the journal one group per choice.
TEST_F(RestoreSteps, BackAndNextKeepOneItemPerStep) {
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 24 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  start({dest.path});
  struct Row {
    const char* name;
    std::vector<int> moves;
    int items;
    int groups;
  };
  const std::vector<Row> rows = {
      {"to the destination page", {16}, 1, 0},
      {"16 back to 14 and on again", {16, -14, 16}, 1, 0},
      {"16 back to 15 and on again", {15, 16, -15, 16}, 1, 0},
      {"16 back to 15 twice", {15, 16, -15, 16, -15, 16}, 1, 0},
      {"back over 15 to 14 drops the item", {15, 16, -15, -14}, 0, 0},
      {"every choice of one step", {16, 18, 19, 20, 21, 22}, 1, 4},
      {"18 chosen again after Back", {16, 18, 19, -18, 19, 20}, 1, 3},
      {"destination chosen again after Back", {16, 18, -16, 18}, 1, 1},
      {"a second step", {16, 18, 19, 20, 21, 22, 14, 16}, 2, 4},
      {"a second step withdrawn", {16, 18, 19, 20, 21, 22, 14, 16, -14}, 1, 4},
      {"a second step's source given back", {16, 18, 19, 20, 21, 22, 14, 16, -14, -22}, 1, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    walk(row.moves);
    EXPECT_EQ(selection_->restoreItems.count(), row.items);
    EXPECT_EQ(journalGroups(), row.groups);
    // Back to page 12: nothing stays pending.
    engineRevert();
  }
}

// Back from the next-selection page down to page 14, one page at a time:
// one group goes per page that recorded one, nothing reaches the disk, and
// the choices made again afterwards restore the partition.
TEST_F(RestoreSteps, BackStepsTheJournalOneGroupAtATime) {
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 24 << 20, {{.start = 512, .size = 4096, .type = 0x83}});
  const std::string before = stvtest::read_bytes(dest.path, 0, 24 << 20);
  start({dest.path});
  const uintptr_t pendingAtStart = engineQuery(164);
  walk({16, 18, 19, 20, 21});
  letterChoice_ = 1;
  driveLetter_ = 'K';
  walk({22});
  ASSERT_EQ(journalGroups(), 5);
  std::vector<int> groups;
  for (int page : {-21, -20, -19, -18, -16, -14}) {
    walk({page});
    groups.push_back(journalGroups());
  }
  EXPECT_EQ(groups, (std::vector<int>{4, 3, 2, 1, 0, 0}));
  EXPECT_EQ(selection_->restoreItems.count(), 0);
  EXPECT_TRUE(stvtest::read_bytes(dest.path, 0, 24 << 20) == before);
  // On to page 12: nothing is pending.
  engineRevert();
  EXPECT_EQ(engineQuery(164), pendingAtStart);
  EXPECT_EQ(volcore::journalCount(), 0u);

  walk({16, 18, 19, 20, 21, 22});
  EXPECT_EQ(journalGroups(), 4);
  volcore::engineRunQueued();
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  stvtest::expect_files(after.volume(2), FsKind::Fat16, kFatFiles);
}

// Whole-disk destinations: only a disk at least as large, of the same
// geometry and not holding the archive file may be chosen.
TEST_F(RestoreSteps, DiskTargetsNeedSizeAndGeometry) {
  const std::string same = edittest::makeDisk(tmp_->file("same.img"), kSourceBytes, {{.start = 512, .size = 4096, .type = 0x83}}).path;
  const std::string larger = edittest::makeDisk(tmp_->file("larger.img"), kSourceBytes * 2, {}).path;
  const std::string smaller = edittest::makeDisk(tmp_->file("smaller.img"), kSourceBytes / 2, {}).path;
  const std::string other = stvtest::make_disk(tmp_->file("other.img"), kSourceBytes, {}).path;  // 255 heads, 63 sectors
  start({same, larger, smaller, other});
  chooseSource(0);
  ASSERT_TRUE(enterTargetPage());
  EXPECT_EQ(selection_->restoreItems.count(), 0) << "a disk step has no item";
  engineCommand(6, 0);
  std::vector<bool> choosable;
  for (int d = 1; d <= 5; ++d) {
    engineCommand(31, static_cast<uintptr_t>(d));
    choosable.push_back(engineQuery(32) != 0);
  }
  EXPECT_EQ(choosable, (std::vector<bool>{true, true, false, false, false}))
      << "same, larger, smaller, other geometry, the archive's disk";
  // The page says why of each disk it refuses, and nothing of the others;
  // the engine's computer, disk and object are left as they were.
  stvtest::install_ui_catalogue();
  initLocaleFormats();
  engineCommand(31, 1);
  engineCommand(12, 0);
  auto selection = [] { return std::vector<uintptr_t>{engineQuery(27), engineQuery(30), engineQuery(35)}; };
  const std::vector<uintptr_t> selected = selection();
  ASSERT_NE(selected[2], 0u);
  const std::string note = selection_->unavailableDisksNote().toUtf8();
  EXPECT_EQ(selection(), selected) << "computer, disk and object after the note";
  for (const char* refusal : {"Hard disk 3</bold> cannot be chosen: it is smaller than the archived hard disk (16 MB)",
                              "Hard disk 4</bold> cannot be chosen: its geometry",
                              "Hard disk 5</bold> cannot be chosen: it holds the image archive"})
    EXPECT_NE(note.find(refusal), std::string::npos) << refusal << " in " << note;
  for (const char* offered : {"Hard disk 1<", "Hard disk 2<"}) EXPECT_EQ(note.find(offered), std::string::npos) << note;
}

// A whole disk onto a disk of the same size that has partitions: the
// destination holds partitions (page 17 asks), the copy is one group, and the
// applied result equals the source.
TEST_F(RestoreSteps, WholeDiskOntoDiskWithPartitions) {
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), kSourceBytes, {{.start = 512, .size = 4096, .type = 0x83}});
  start({dest.path});
  chooseSource(0);
  ASSERT_TRUE(enterTargetPage());
  engineCommand(6, 0);
  ASSERT_TRUE(chooseTarget(recordOf(1, 0)));
  EXPECT_TRUE(selection_->targetDiskHasPartitions());
  ASSERT_TRUE(selection_->restoreWholeDisk());
  EXPECT_EQ(journalGroups(), 1);
  volcore::engineRunQueued();
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  session_.reset();
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  stvtest::expect_files(after.volume(1), FsKind::Fat16, kFatFiles);
  stvtest::expect_files(after.volume(2), FsKind::Ntfs, kNtfsFiles);
}

// A step beyond the list's 1024 is refused before the engine takes its
// source, and the earlier items stay as they were.
TEST_F(RestoreSteps, StepBeyondTheListIsRefused) {
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 24 << 20, {});
  start({dest.path});
  RestoreItem filler;
  filler.destination = 77;
  while (selection_->restoreItems.append(&filler)) {
  }
  ASSERT_EQ(selection_->restoreItems.count(), RestoreItemList::kCapacity);
  chooseSource(1);
  EXPECT_FALSE(selection_->addRestoreItem(true));
  EXPECT_EQ(selection_->restoreItems.count(), RestoreItemList::kCapacity);
  EXPECT_EQ(selection_->restoreItems.last()->destination, 77u);
  EXPECT_EQ(selection_->restoreItems.last()->sourceObject, 0u);
}

// A source without a file system is never resized, whatever was chosen.
TEST_F(RestoreSteps, SourceWithoutFileSystemKeepsItsSize) {
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 24 << 20, {});
  start({dest.path});
  chooseSource(3);
  resizeChoice_ = 0;
  ASSERT_TRUE(enterTargetPage());
  EXPECT_EQ(selection_->restoreItems.last()->fileSystemKind, 0u);
  EXPECT_EQ(resizeChoice_, 1);
}

// The summary of a restore names the destination disk alone, by the number
// the destination page shows for it (its place among the local disks),
// whichever order the archive and the disks were opened in.
TEST_F(RestoreSteps, SummaryNamesTheDestinationDiskAsShown) {
  stvtest::install_ui_catalogue();
  initLocaleFormats();
  for (const bool wholeDisk : {false, true}) {
    for (const bool archiveFirst : {true, false}) {
      SCOPED_TRACE(std::string(wholeDisk ? "whole disk, " : "partition, ") +
                   (archiveFirst ? "archive opened first" : "disks opened first"));
      const stvtest::DiskImage other = edittest::makeDisk(tmp_->file("other.img"), kSourceBytes, {});
      const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), kSourceBytes, {});
      start({other.path, dest.path}, archiveFirst);
      chooseSource(wholeDisk ? 0 : 1);
      ASSERT_TRUE(enterTargetPage());
      engineCommand(6, 0);
      engineCommand(31, 2);
      const std::string shown = std::to_string(engineQuery(31));
      ASSERT_EQ(shown, "2") << "the second local disk, as the destination page shows it";
      if (wholeDisk) {
        ASSERT_TRUE(chooseTarget(recordOf(2, 0)));
        ASSERT_TRUE(selection_->restoreWholeDisk());
      } else {
        ASSERT_TRUE(chooseTarget(firstFreeSpaceOf(2)));
        // The later pages record their groups on the restored partition.
        passTypeFileSystemAndSizePages(24576);
      }
      collectPendingOperations(0, false);
      std::vector<std::string> texts;
      for (OperationSummary* e = pendingOperationList.first; e != nullptr; e = e->next) texts.push_back(e->text.toUtf8());
      clearOperationSummaryList(pendingOperationList);
      ASSERT_FALSE(texts.empty());
      for (const std::string& t : texts) {
        const size_t line = t.find("Hard disk:\t");
        ASSERT_NE(line, std::string::npos) << t;
        std::string named = t.substr(line, t.find('\n', line) - line);
        if (named.ends_with("</indent>")) named.resize(named.size() - 9);
        EXPECT_EQ(named, "Hard disk:\t" + shown) << t;
      }
      selection_.reset();
      session_.reset();
    }
  }
}

// A FAT32 partition of 80 MiB holding 6 MiB onto an empty 48 MiB disk:
// resized, it fits the disk's room and restores whole; kept at its size,
// it cannot go there, and the destination page says why.
class SmallerDestination : public RestoreSteps {
 protected:
  static void SetUpTestSuite() {
    flavour_.emplace("nt");
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(edittest::makeDisk(dir_->file("src.img"), 96 << 20, {
        {.start = 512, .size = 163840,
         .fs = stvtest::FsSpec{.kind = FsKind::Fat32, .label = "BIG", .cluster_size = 512, .files = kBigFiles}},
    }));
    sessiontest::Session session({source_->path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    fs::create_directories(archiveFolder());
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(archiveFolder() + "/disk", 256 << 20)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }

  // Whether page 16 offers the free space of local disk `disk`.
  static bool freeSpaceOffered(int disk) {
    for (const Mark& m : marked()) {
      engineCommand(6, 0);
      engineCommand(31, static_cast<uintptr_t>(disk));
      if (!m.partition && m.disk == static_cast<uint32_t>(engineQuery(30))) return true;
    }
    return false;
  }

  static inline const stvtest::Tree kBigFiles = {
      stvtest::File("A.TXT", "alpha"),
      stvtest::File("NOISE.BIN", edittest::pattern(12288, 21)),
  };
};

TEST_F(SmallerDestination, ResizedFitsTheDiskAndRestoresWhole) {
  stvtest::install_ui_catalogue();
  initLocaleFormats();
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 48 << 20, {});
  start({dest.path}, true);
  chooseSource(1);
  resizeChoice_ = 0;
  ASSERT_TRUE(enterTargetPage());
  ASSERT_TRUE(freeSpaceOffered(1)) << "the disk's free space is offered";
  EXPECT_EQ(selection_->unavailableDisksNote().toUtf8().find("Hard disk 1<"), std::string::npos);
  ASSERT_TRUE(chooseTarget(firstFreeSpaceOf(1)));
  passTypeFileSystemAndSizePages(0);
  EXPECT_TRUE(errors_.empty());
  sessiontest::resetReports();
  volcore::engineRunQueued();
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  session_.reset();
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 1u) << stvtest::sfdisk_dump(dest.path);
  EXPECT_LT(after.partition(1).size, 163840u);
  EXPECT_GT(after.partition(1).size, 67000u) << "the disk's room, at least the file system's smallest";
  stvtest::expect_files(after.volume(1), FsKind::Fat32, kBigFiles);
}

// Kept at its size (the partition is not resized) the partition has no
// place on the disk; the destination page names the disk and why.
TEST_F(SmallerDestination, KeptAtItsSizeIsRefusedWithTheReason) {
  stvtest::install_ui_catalogue();
  initLocaleFormats();
  const stvtest::DiskImage dest = edittest::makeDisk(tmp_->file("dest.img"), 48 << 20, {});
  const stvtest::DiskImage large = edittest::makeDisk(tmp_->file("large.img"), 96 << 20, {});
  start({dest.path, large.path}, true);
  chooseSource(1);
  resizeChoice_ = 1;
  ASSERT_TRUE(enterTargetPage());
  EXPECT_FALSE(freeSpaceOffered(1));
  EXPECT_TRUE(freeSpaceOffered(2));
  const std::string note = selection_->unavailableDisksNote().toUtf8();
  EXPECT_NE(note.find("<bold>Hard disk 1</bold> cannot be chosen: the partition is restored at its size of 80 MB"),
            std::string::npos)
      << note;
  EXPECT_EQ(note.find("Hard disk 2<"), std::string::npos) << "the larger disk takes it: " << note;
}

}  // namespace

// The letter page's choice reaches the restore: with Yes the step's summary
// names the letter change and the applied partition has the letter; with No
// it has none. The same after Back to the letter page and Next again.
TEST_F(RestoreSteps, LetterChoiceReachesTheSummaryAndThePartition) {
  stvtest::install_ui_catalogue();
  initLocaleFormats();
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    const stvtest::DiskImage dest = stvtest::make_disk(tmp_->file("dest.img"), 64 << 20, {});
    start({dest.path});
    walk({16, 18, 19, 20, 21});
    letterChoice_ = yes ? 1 : 0;
    driveLetter_ = 'K';
    walk({22, -21, 22});
    collectPendingOperations(0, false);
    ASSERT_NE(pendingOperationList.first, nullptr);
    const std::string text = pendingOperationList.first->text.toUtf8();
    clearOperationSummaryList(pendingOperationList);
    EXPECT_NE(text.find(yes ? "Drive letter:\t- -> K:\n" : "Drive letter:\t-\n"), std::string::npos) << text;
    volcore::engineRunQueued();
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(29, 1);
    EXPECT_EQ(engineQuery(39), yes ? 'K' : 0x7Fu);
    selection_.reset();
    session_.reset();
    page_ = 14;
    sourceShown_ = false;
  }
}
