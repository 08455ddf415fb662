// A write the user gave up ends every path that writes as cancelled: the
// disk library answers that another program holds the sectors, the disk asks
// the question of a disk in use, the user answers Cancel, and the apply ends
// with status 8 and "Operation canceled by user", reported to nobody; never
// as "Write error", never as a success. What the apply then writes to put
// things back is not asked about again. The disk library's own write is
// wrapped (the test program links it so): once a case's step is announced,
// its next write, or every write of the disk's first track (where its table
// lies), is answered as held; every other write is the library's.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "platform/fryzo/fryzo.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/run.h"
#include "tests/support/windows_flavour.h"

namespace {

// The step after which writes are held (an engine notification code); 0: none.
std::atomic<int> gStep{0};
// What the step holds: its next write, and/or the disk's first track from
// then on, once gTrackPasses writes of it went through.
std::atomic<bool> gHoldNext{false}, gHoldTrack{false};
std::atomic<bool> gArmed{false}, gTrackHeld{false};
std::atomic<int> gTrackPasses{0}, gTrackRefused{0};
constexpr uint32_t kTrack = 63;
int gQuestions = 0;

void OnNotify(uint8_t operation) {
  if (operation != gStep.load()) return;
  if (gHoldNext) gArmed = true;
  if (gHoldTrack) gTrackHeld = true;
}

// The user's answer to the question of a disk in use: Cancel.
uint8_t OnQuestion(uint32_t, bool, const uint8_t*, uint32_t) {
  ++gQuestions;
  return 1;
}

}  // namespace

extern "C" {
uint32_t __real_sbWriteDrive(sbHandle, uint32_t, uint32_t, uint32_t, const void*);

uint32_t __wrap_sbWriteDrive(sbHandle drive, uint32_t low, uint32_t high, uint32_t count, const void* buffer) {
  if (gArmed.exchange(false)) return SB_ERROR_SHARING_VIOLATION;
  if (gTrackHeld && high == 0 && low < kTrack && gTrackPasses-- <= 0) {
    ++gTrackRefused;
    return SB_ERROR_SHARING_VIOLATION;
  }
  return __real_sbWriteDrive(drive, low, high, count, buffer);
}
}  // extern "C"

namespace {

constexpr uint64_t kDiskBytes = 16 << 20;

const stvtest::Tree kFiles = {
    stvtest::File("DOCS/NOTES.TXT", std::string(9000, 'n')),
    stvtest::File("DATA.BIN", std::string(300000, 'd')),
};

// What a case's step holds.
enum class Held {
  NextWrite,      // the next write after it
  Table,          // every write of the first track from then on: the table and what puts it back
  TableAfterOne,  // the same, once one write of the table went through
};

// Where a case stands when its work is applied: its step and what it queued.
struct GivenUp {
  const char* name;
  uint8_t step;  // the notification after which writes are held
  // Queues the work in model mode on a session over the case's disks; the
  // archive of the source disk is `archive`.
  std::function<void(const std::string& archive)> queue;
  bool fromArchive;  // the session's disks: the destination alone, else source and destination
  Held held = Held::NextWrite;
};

void PrintTo(const GivenUp& c, std::ostream* out) { *out << c.name; }

// Command 28 from `source` onto the session's disk `index`.
void copyDiskOnto(uint32_t source, uint32_t index) {
  engineCommand(40, 0);
  engineCommand(6, 0);
  engineCommand(31, index);
  engineCommand(28, source);
}

uint32_t archiveDisk(const std::string& archive) {
  return sessiontest::openArchiveDisk(sessiontest::openArchive(archive));
}

// The archive's whole disk onto the session's only disk.
void wholeDiskFromArchive(const std::string& archive) { copyDiskOnto(archiveDisk(archive), 1); }

// The session's first disk onto its second.
void diskOntoDisk(const std::string&) {
  engineCommand(6, 0);
  engineCommand(31, 1);
  copyDiskOnto(static_cast<uint32_t>(engineQuery(30)), 2);
}

// The archive's first partition into the destination's free space (the
// restore's copy edit, announced as 8).
void partitionFromArchive(const std::string& archive) {
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uint32_t dest = static_cast<uint32_t>(engineQuery(30));
  ASSERT_NE(archiveDisk(archive), 0u);
  ASSERT_TRUE(sessiontest::copyArchivePartition(dest, 12288));
}

// The session's partition 1 grown by a modify edit, made active with it;
// without `commit` the edit is left open for the apply to commit.
std::function<void(const std::string&)> grownPartition(bool active, bool commit = true) {
  return [=](const std::string&) {
    engineCommand(40, 0);
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(7, 0);
    engineCommand(70, 12288);
    if (active) engineCommand(2, 0);
    if (commit) engineCommand(11, 0);
  };
}

// Command `code` with `arg` on the session's partition 1.
std::function<void(const std::string&)> onPartition(uint8_t code, uintptr_t arg) {
  return [=](const std::string&) {
    engineCommand(40, 0);
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(code, arg);
    ASSERT_EQ(sessiontest::status(), 0u);
  };
}

class GivenUpFixture : public ::testing::Test {
 protected:
  // One source disk of two FAT16 partitions, imaged whole once for the suite.
  static void SetUpTestSuite() {
    flavour_.emplace("nt");
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), kDiskBytes, {
        {.size = 12288, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = kFiles}},
        {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = kFiles}},
    }));
    sessiontest::Session session({source_->path});
    ASSERT_TRUE(sessiontest::imageFirstDisk(dir_->file("disk"), 1 << 20));
  }
  static void TearDownTestSuite() {
    delete source_;
    delete dir_;
    flavour_.reset();
  }
  void SetUp() override {
    reset();
    gQuestions = 0;
    diskIoSetQuestionHook(OnQuestion);
  }
  void TearDown() override {
    reset();
    diskIoSetQuestionHook(nullptr);
  }
  static void reset() {
    gStep = 0;
    gHoldNext = gHoldTrack = gArmed = gTrackHeld = false;
    gTrackPasses = gTrackRefused = 0;
  }

  // Applies what `queue` queues, in a session over `disks`, once `step`
  // is announced giving up what `held` says (the first track also with
  // gHoldTrack set): whether it ended as cancelled (status 8, "Operation
  // canceled by user", no report) after the question of a disk in use.
  static ::testing::AssertionResult cancelledAt(uint8_t step, const std::vector<std::string>& disks,
                                                const std::function<void(const std::string&)>& queue,
                                                Held held = Held::NextWrite) {
    sessiontest::Session session(disks);
    engineSetNotifyHook(OnNotify);
    queue(dir_->file("disk"));
    if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "queueing failed";
    if (engineQuery(88) != 0)
      return ::testing::AssertionFailure() << "model mode: " << reinterpret_cast<const char*>(engineQuery(204));
    sessiontest::resetReports();
    (held == Held::NextWrite ? gHoldNext : gHoldTrack) = true;
    gTrackPasses = held == Held::TableAfterOne ? 1 : 0;
    gStep = step;
    volcore::engineRunQueued();
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (gArmed) result = ::testing::AssertionFailure() << "no write followed the step";
    if (gHoldTrack && gTrackRefused == 0) result = ::testing::AssertionFailure() << "no table write followed the step";
    if (gQuestions == 0) result = ::testing::AssertionFailure() << "no question of a disk in use";
    const uintptr_t status = engineQuery(88), code = engineQuery(203);
    if (status != volcore::kStatusFailed || code != volcore::ErrCanceled.code || !sessiontest::reports().empty()) {
      result = ::testing::AssertionFailure() << "status " << status << ", last error " << code << " ("
                                             << reinterpret_cast<const char*>(engineQuery(204)) << "), "
                                             << sessiontest::reports().size() << " reports";
    }
    return result;
  }

  static inline std::optional<stvtest::WindowsFlavour> flavour_;
  static inline stvtest::TempDir* dir_ = nullptr;
  static inline stvtest::DiskImage* source_ = nullptr;
};

class GivenUpWrite : public GivenUpFixture, public ::testing::WithParamInterface<GivenUp> {};

TEST_P(GivenUpWrite, EndsTheApplyAsCancelled) {
  const GivenUp& c = GetParam();
  stvtest::TempDir tmp;
  const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("dest.img"), kDiskBytes + (8 << 20), {
      {.start = 2048, .size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}}});
  const std::string copy = tmp.file("src.img");
  if (!c.fromArchive) stvtest::run_checked({"cp", source_->path, copy});
  EXPECT_TRUE(cancelledAt(c.step, c.fromArchive ? std::vector<std::string>{dest.path} : std::vector<std::string>{copy, dest.path},
                          c.queue, c.held));
  EXPECT_EQ(gQuestions, 1) << "the user was asked once; what was put back after the Cancel was not asked about";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, GivenUpWrite,
    ::testing::Values(
        // The archive's disk: its partitions restored sector for sector,
        // then the sectors outside them from the disk item.
        GivenUp{"WholeDiskFromAnArchiveInAPartition", 52, wholeDiskFromArchive, true},
        GivenUp{"WholeDiskFromAnArchiveOutsideThePartitions", 28, wholeDiskFromArchive, true},
        // A disk onto another: the partitions copied by their file
        // systems' own writes, then the sectors outside them one by one.
        GivenUp{"DiskOntoDiskInAPartition", 52, diskOntoDisk, false},
        GivenUp{"DiskOntoDiskOutsideThePartitions", 28, diskOntoDisk, false},
        // The archive's first partition into the destination's free space:
        // its data, then its entry in the table.
        GivenUp{"PartitionFromAnArchive", 8, partitionFromArchive, true},
        GivenUp{"PartitionFromAnArchiveItsTable", 8, partitionFromArchive, true, Held::Table},
        // The destination's partition grown where it lies (a modify edit,
        // announced as 7): its table write given up, and the old entry
        // written back, given up as well; or, once the new entry is
        // written, the write that makes it active.
        GivenUp{"PartitionResizedItsTable", 7, grownPartition(false), true, Held::Table},
        GivenUp{"PartitionResizedMadeActive", 7, grownPartition(true), true, Held::TableAfterOne},
        GivenUp{"PartitionResizedCommittedByTheApply", 7, grownPartition(false, false), true, Held::Table},
        // The source's partition moved onto the destination: once the new
        // entry is written there, the old one leaves the source's table,
        // whose write is given up.
        GivenUp{"PartitionMovedToAnotherDisk", 7,
                [](const std::string&) {
                  engineCommand(40, 0);
                  engineCommand(6, 0);
                  engineCommand(31, 2);
                  const uintptr_t dest = engineQuery(30);
                  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
                  engineCommand(7, 0);
                  engineCommand(54, dest);
                  engineCommand(11, 0);
                },
                false, Held::TableAfterOne},
        // Commands that write only the table, each announced by its code.
        GivenUp{"ActiveSet", 2, onPartition(2, 0), true, Held::Table},
        GivenUp{"PartitionHidden", 34, onPartition(34, 1), true, Held::Table},
        GivenUp{"TypeChanged", 46, onPartition(46, 0x0E), true, Held::Table},
        GivenUp{"PartitionDeleted", 10, onPartition(10, 0), true, Held::Table},
        GivenUp{"DiskCleared", 3,
                [](const std::string&) {
                  engineCommand(40, 0);
                  engineCommand(6, 0);
                  engineCommand(31, 1);
                  engineCommand(3, 0);
                },
                true, Held::Table},
        // A disk copy whose clearing of the destination's table is given
        // up: it stops there, and putting the former first track back asks
        // nothing more.
        GivenUp{"DiskOntoDiskClearingTheTable", 3, diskOntoDisk, false, Held::Table},
        // A new partition formatted: the file system's own writes (a create
        // edit, announced as 9).
        GivenUp{"PartitionFormatted", 9,
                [](const std::string&) {
                  engineCommand(40, 0);
                  engineCommand(6, 0);
                  engineCommand(31, 1);
                  engineCommand(9, 0);
                  engineCommand(68, 1);
                  engineCommand(56, 16065);
                  engineCommand(70, 16065);
                  engineCommand(11, 0);
                },
                true},
        // A volume label, written by the file system (command 37).
        GivenUp{"LabelSet", 37,
                [](const std::string&) {
                  engineCommand(40, 0);
                  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
                  const std::vector<uint8_t> label = sessiontest::labelBlock("GIVENUP", 11);
                  engineCommand(37, reinterpret_cast<uintptr_t>(label.data()));
                },
                true}),
    [](const ::testing::TestParamInfo<GivenUp>& info) { return std::string(info.param.name); });

// A whole disk given up onto a blank disk puts the disk's first sectors back;
// when another program holds those as well, each of those writes is given
// up too, with no question after the user's Cancel, and the restore still
// ends as cancelled, never as a write error.
using GivenUpOntoBlank = GivenUpFixture;

TEST_F(GivenUpOntoBlank, PuttingBackTheFirstTrackGivenUpToo) {
  stvtest::TempDir tmp;
  const std::string dest = stvtest::make_image(tmp.file("blank.img"), kDiskBytes + (8 << 20));
  gHoldTrack = true;
  EXPECT_TRUE(cancelledAt(52, {dest}, wholeDiskFromArchive));
  EXPECT_GT(gTrackRefused, 1) << "the first track was not put back";
  EXPECT_EQ(gQuestions, 1) << "the first track's writes were asked about after the Cancel";
}

// Clearing a disk stops at the first table write the user gave up: the
// logical partition's table, which another program does not hold, is not
// cleared behind the master table the user kept.
using GivenUpClearing = GivenUpFixture;

TEST_F(GivenUpClearing, StopsAtTheTableGivenUp) {
  stvtest::TempDir tmp;
  const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("dest.img"), kDiskBytes, {
      {.start = 2048, .size = 4096, .type = 0xDA},
      {.start = 8192, .type = 0x05},
      {.number = 5, .size = 4096, .type = 0xDA},
  });
  const std::string before = stvtest::sfdisk_dump(dest.path);
  // The application's step (command 48) comes before the clear, whose
  // first write is the master table's.
  EXPECT_TRUE(cancelledAt(48, {dest.path}, [](const std::string&) {
    engineCommand(40, 0);
    engineCommand(48, 1);
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(3, 0);
  }, Held::Table));
  EXPECT_EQ(gQuestions, 1);
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), before) << "a table was written after the Cancel";
}

}  // namespace
