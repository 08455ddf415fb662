// A restore's hold, the disk library alone on a loop disk of two partitions:
// a write that no lock covers keeps partition 1 and the loop devices over the
// disk's bytes from the host until the layout commit, however the hold has to
// claim them, and the commit lets go of all of it, also when its flush fails.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "tests/fryzo/fryzo_fixture.h"
#include "tests/fryzo/host_fixtures.h"
#include "tests/support/volume.h"

namespace fryzo_test {
namespace {

// What the hold finds beside partition 1 when it begins, and so how it claims.
enum class Beside {
  Nothing,           // the whole disk's claim, and with it the loops over the disk's bytes
  MountedNeighbour,  // partition 2 mounted elsewhere refuses the disk's claim: each device on its own
  LockedNeighbour,   // partition 2 locked here, the same; its lock is let go during the hold
};

using Loops = std::vector<std::unique_ptr<Loop>>;

struct HoldCase {
  const char* name;
  Beside beside;
  // The loop devices over the disk's bytes that the case sets up.
  std::function<Loops(const LoopDisk&)> loops;
  // DeletedVolumeTest: partition 1's volume is locked and deleted before the
  // write that begins the hold, else after it.
  bool deleted_first = false;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }
std::string case_name(const ::testing::TestParamInfo<HoldCase>& info) { return info.param.name; }

Loops over_partition_node(const LoopDisk& disk) {
  Loops loops;
  loops.push_back(std::make_unique<Loop>(disk.loop.partition(1), 0, 0));
  return loops;
}

// Over the image and over the disk's node, at partition 1.
Loops at_the_partition(const LoopDisk& disk) {
  const stvtest::Volume part = disk.image.volume(1);
  Loops loops;
  loops.push_back(std::make_unique<Loop>(disk.image.path, part.offset, part.size));
  loops.push_back(std::make_unique<Loop>(disk.loop.device(), part.offset, part.size));
  return loops;
}

// Over the whole image, and over the disk's node at partition 2 (beside the
// partition written).
Loops over_the_disk(const LoopDisk& disk) {
  const stvtest::Volume part = disk.image.volume(2);
  Loops loops;
  loops.push_back(std::make_unique<Loop>(disk.image.path, 0, 0));
  loops.push_back(std::make_unique<Loop>(disk.loop.device(), part.offset, part.size));
  return loops;
}

class WriteHoldTest : public FryzoTest, public ::testing::WithParamInterface<HoldCase> {
 protected:
  void SetUp() override {
    FryzoTest::SetUp();
    disk_.emplace(dir);
    loops_ = GetParam().loops(*disk_);
    held_ = {disk_->loop.partition(1)};
    for (const auto& loop : loops_) held_.push_back(loop->device());
    if (GetParam().beside == Beside::MountedNeighbour)
      neighbour_.emplace(scratch_root(dir), disk_->loop.partition(2), dir.path() + "/neighbour");
    start({disk_->loop.device()});
    drive_ = open_drive(1);
    first_ = open_volume(1);
    second_ = open_volume(2);
    if (GetParam().beside == Beside::LockedNeighbour) {
      ASSERT_TRUE(locks_soon(second_));
    }
  }

  // A write that no lock covers, as a restore's: partition 1's first sector
  // written back as it is. A lock on partition 2 is let go after it.
  void write_partition() {
    std::vector<char> sector(512);
    const auto first = static_cast<uint32_t>(disk_->image.volume(1).offset / 512);
    ASSERT_EQ(sbReadDrive(drive_, first, 0, 1, sector.data()), SB_OK);
    ASSERT_EQ(sbWriteDrive(drive_, first, 0, 1, sector.data()), SB_OK);
    if (GetParam().beside == Beside::LockedNeighbour) {
      ASSERT_EQ(sbUnlockVolume(second_), SB_OK);
    }
  }

  // Partition 1 and the loops: none of them the host's while they are held.
  ::testing::AssertionResult held(const char* when) {
    std::string claimed;
    for (const std::string& node : held_)
      if (host_claims(node)) claimed += " " + node;
    if (claimed.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the host claimed" << claimed << " " << when;
  }
  // And all of them the host's once let go.
  ::testing::AssertionResult let_go(const char* when) {
    std::string refused;
    for (const std::string& node : held_)
      if (!host_claims_soon(node)) refused += " " + node;
    if (refused.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the host could not claim" << refused << " " << when;
  }

  std::optional<LoopDisk> disk_;
  Loops loops_;
  std::optional<NamespaceMount> neighbour_;
  std::vector<std::string> held_;
  sbHandle drive_ = nullptr, first_ = nullptr, second_ = nullptr;
};

// From the write to the commit, and no longer: the commit ends the hold with
// the drive still open, and a lock taken and let go after it leaves nothing
// held.
TEST_P(WriteHoldTest, HeldUntilTheCommit) {
  write_partition();
  EXPECT_TRUE(held("while the restore writes"));

  EXPECT_EQ(sbInvalidateDrive(drive_, nullptr), SB_OK);
  EXPECT_TRUE(let_go("after the commit"));
  ASSERT_TRUE(locks_soon(first_));
  ASSERT_EQ(sbUnlockVolume(first_), SB_OK);
  EXPECT_TRUE(let_go("after a lock let go after the commit"));
}

// A volume the hold claims already still locks; the lock let go, its devices
// stay with the hold.
TEST_P(WriteHoldTest, AVolumeItHoldsStillLocks) {
  write_partition();
  EXPECT_TRUE(locks_soon(first_)) << "partition 1, held";
  EXPECT_TRUE(held("while partition 1 is locked"));
  EXPECT_EQ(sbUnlockVolume(first_), SB_OK);
  EXPECT_TRUE(held("after the lock was let go in the hold"));

  EXPECT_EQ(sbInvalidateDrive(drive_, nullptr), SB_OK);
  EXPECT_TRUE(let_go("after the commit"));
}

INSTANTIATE_TEST_SUITE_P(
    Hold, WriteHoldTest,
    ::testing::Values(HoldCase{"LoopOverThePartitionNodeWithTheDisk", Beside::Nothing, over_partition_node},
                      HoldCase{"LoopOverThePartitionNodeBesideAMount", Beside::MountedNeighbour, over_partition_node},
                      HoldCase{"LoopsAtThePartitionBesideAMount", Beside::MountedNeighbour, at_the_partition},
                      HoldCase{"LoopsOverTheDiskWithTheDisk", Beside::Nothing, over_the_disk},
                      HoldCase{"LoopsOverTheDiskBesideALockLetGo", Beside::LockedNeighbour, over_the_disk}),
    case_name);

// A deleted volume's claims end with the commit while its handle stays
// open (still locked, as the restore leaves it). Rows: locked and deleted
// before the hold began, beside a mount (the disk is refused at the commit
// too), or while the hold had the disk.
class DeletedVolumeTest : public WriteHoldTest {
 protected:
  void lock_and_delete() {
    ASSERT_TRUE(locks_soon(first_));
    ASSERT_EQ(sbDeleteVolume(first_), SB_OK);
  }
};

TEST_P(DeletedVolumeTest, ItsClaimsEndWithTheCommit) {
  if (GetParam().deleted_first) {
    ASSERT_NO_FATAL_FAILURE(lock_and_delete());
  }
  write_partition();
  if (!GetParam().deleted_first) {
    ASSERT_NO_FATAL_FAILURE(lock_and_delete());
  }
  EXPECT_TRUE(held("while the restore writes"));

  EXPECT_EQ(sbInvalidateDrive(drive_, nullptr), SB_OK);
  EXPECT_TRUE(let_go("after the commit, the deleted volume's handle open"));
}

INSTANTIATE_TEST_SUITE_P(
    Hold, DeletedVolumeTest,
    ::testing::Values(HoldCase{"BeforeTheHoldBesideAMount", Beside::MountedNeighbour, over_partition_node, true},
                      HoldCase{"InTheHoldWithTheDisk", Beside::Nothing, over_partition_node, false}),
    case_name);

// A hold of the partitions one by one (the in-use question locked them) on a
// disk whose table the kernel reads itself: the commit lets go of them,
// claims the disk and has the kernel read the new table, answering 0, not
// "restart needed". Rows: the volumes deleted before the table is written,
// as a whole-disk restore does, or still locked at the commit.
class CommitTest : public FryzoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CommitTest, TheKernelReadsTheNewTable) {
  LoopDisk disk(dir, true);
  start({disk.loop.device()});
  sbHandle drive = open_drive(1), first = open_volume(1), second = open_volume(2);
  ASSERT_TRUE(locks_soon(first));
  ASSERT_TRUE(locks_soon(second));
  if (GetParam()) {
    ASSERT_EQ(sbDeleteVolume(first), SB_OK);
    ASSERT_EQ(sbDeleteVolume(second), SB_OK);
  }
  // The new table: partition 1 alone.
  std::vector<uint8_t> table(512);
  ASSERT_EQ(sbReadDrive(drive, 0, 0, 1, table.data()), SB_OK);
  std::fill_n(table.begin() + 446 + 16, 16, 0);
  ASSERT_EQ(sbWriteDrive(drive, 0, 0, 1, table.data()), SB_OK);

  EXPECT_EQ(sbInvalidateDrive(drive, nullptr), SB_OK);
  // Partition 2 gone from what the kernel shows (a kernel without a table
  // reader shows no partition at all).
  EXPECT_FALSE(std::filesystem::exists("/sys/class/block/" +
                                       std::filesystem::path(disk.loop.partition(2)).filename().string()))
      << "the kernel still shows the old table";
}

INSTANTIATE_TEST_SUITE_P(Hold, CommitTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "VolumesDeleted" : "VolumesLocked";
                         });

// A commit whose flush fails for real, on a loop disk whose write-back fails
// (FailingLoop): the new table reaches the disk's file, a restore's sector
// written into a hole of it does not. The commit answers the failure, and
// still ends the hold and has the kernel read the new table.
TEST_F(FryzoTest, AFailedFlushStillEndsTheCommit) {
  FailingLoop disk(
      dir, 4 << 20,
      [](const std::string& file) {
        stvtest::make_disk(file, 16 << 20, {{.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}},
                                            {.size = 8192, .type = 0x83}});
      },
      {.scanned = true});
  Loop& loop = disk.loop();
  loop.add_partitions(2);
  start({loop.device()});
  sbHandle drive = open_drive(1);
  // The new table, partition 1 alone, and a sector in the hole.
  std::vector<uint8_t> table(512);
  ASSERT_EQ(sbReadDrive(drive, 0, 0, 1, table.data()), SB_OK);
  std::fill_n(table.begin() + 446 + 16, 16, 0);
  ASSERT_EQ(sbWriteDrive(drive, 0, 0, 1, table.data()), SB_OK);
  const std::vector<uint8_t> data(512, 0x5A);
  ASSERT_EQ(sbWriteDrive(drive, static_cast<uint32_t>(disk.hole() / 512), 0, 1, data.data()), SB_OK);
  ASSERT_FALSE(host_claims(loop.device())) << "the writes hold the disk";

  EXPECT_EQ(sbInvalidateDrive(drive, nullptr), SB_ERROR_NOT_READY) << "the flush failed";
  EXPECT_TRUE(host_claims_soon(loop.device())) << "the hold ended";
  const std::string second = std::filesystem::path(loop.partition(2)).filename().string();
  EXPECT_FALSE(std::filesystem::exists("/sys/class/block/" + second)) << "the kernel still shows the old table";
}

}  // namespace
}  // namespace fryzo_test
