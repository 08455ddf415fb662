// Copy with resize (grow, shrink, shrink to the smallest size, move on one disk) and format.
#include <gtest/gtest.h>

#include <cstring>

#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/ntfs/ntfs_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace ntfstest;
using volcore::FormatParameters;
using volcore::PartitionInformation;

// Copies filled NTFS volumes with CopyVolume to partitions of another size or place and has
// ntfsresize, ntfsfix and a tree listing confirm the result. The base fixture holds the common
// set-up, and two derived ones add the parameters for copies between disks and for moves within
// one disk. A successful case lists the volume, loads it, copies it in memory, saves the device
// and lists it again. The copy updates the destination record, and later checks must use that
// record, because the final layout may differ from the one asked for.
constexpr uint64_t kSourceSectors = 24 * 2048;

class NtfsResize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    volcore::RegisterNoFSProcessor();
    volcore::RegisterNTFSProcessor();
  }

  // The defaults are set first, since the initialisation would otherwise overwrite the kind.
  static FormatParameters Params() {
    FormatParameters p;
    volcore::InitFormatParams(p);
    p.kind = volcore::kFsNtfs;
    return p;
  }

  // ntfsresize's own check and ntfsfix, both read-only. A volume without a
  // free cluster passes ntfsresize's consistency check and then fails with
  // "Volume is full" (it could not be shrunk further).
  static void ExpectClean(const stvtest::Volume& v, bool full = false) {
    stvtest::VolumeFile file(v);
    auto info = stvtest::run({"ntfsresize", "-i", "-f", file.path()});
    // A failure is accepted only for a full volume and only with both messages: the first shows
    // that the cluster accounting was reached, the second that fullness is the reason. A full
    // volume that passes is fine too.
    if (full && !info.ok()) {
      EXPECT_NE(info.output().find("Accounting clusters"), std::string::npos) << info.output();
      EXPECT_NE(info.output().find("ERROR: Volume is full"), std::string::npos) << info.output();
    } else {
      EXPECT_TRUE(info.ok()) << info.output();
    }
    auto fix = stvtest::run({"ntfsfix", "-n", file.path()});
    // The output is searched as well, so a reported bad structure counts even if the exit status
    // is good.
    EXPECT_TRUE(fix.ok() && fix.output().find("BAD") == std::string::npos) << fix.output();
  }

  stvtest::TempDir dir;
};

// `name` becomes the test's name and `minimal` is passed on as minimalSize. In the minimal cases
// the target is as large as the source, so any shrinking comes from that flag and not from lack of
// room.
struct Case {
  const char* name;
  uint32_t clusterBytes;
  uint64_t targetSectors;  // destination partition size
  bool minimal;
};

// The base is a plain Test, so TEST_F can use it directly and each derived fixture can bring a
// parameter type of its own.
class NtfsResizeCopy : public NtfsResize, public ::testing::WithParamInterface<Case> {};

TEST_P(NtfsResizeCopy, ContentsSurviveAndToolsAgree) {
  const Case c = GetParam();
  auto disk = MakeNtfsDisk(dir.file("src.img"), 28 << 20, 2048, kSourceSectors, c.clusterBytes, {}, "SOURCE");
  FillByMount(disk.volume(1), FillRich);
  // Taken from the source before the copy, as the reference for the volume that comes out of it.
  const std::string before = TreeListing(disk.volume(1));
  auto device = LoadDevice(disk.path);
  PartitionInformation source = Record(device, disk.partition(1));

  // The extra 4096 sectors leave 2048 before the partition and 2048 behind it. For 40 * 2048
  // sectors the image has 86016, which is 42 MiB.
  auto target = stvtest::make_disk(dir.file("dst.img"), (c.targetSectors + 4096) * 512,
                                   {{.start = 2048, .size = c.targetSectors, .type = 7}});
  auto device2 = LoadDevice(target.path);
  PartitionInformation destination = Record(device2, target.partition(1));
  FormatParameters params = Params();
  params.minimalSize = c.minimal;
  uint8_t modified = 0;
  const volcore::ErrorEntry* e = volcore::CopyVolume(destination, source, params, &modified);
  ASSERT_EQ(e, nullptr) << volcore::ErrorText(e);
  SaveDevice(device2, target.path);

  EXPECT_EQ(destination.sectorsPerBlock * 512, c.clusterBytes);
  if (c.minimal) {
    // Used clusters, their bitmap and the backup boot sector, nothing more.
    const uint32_t used = destination.blockCount - destination.freeBlocks;
    EXPECT_EQ(destination.fsSectors, destination.blockCount * destination.sectorsPerBlock + 1);
    EXPECT_LE(used, destination.blockCount);
    EXPECT_EQ(destination.freeBlocks, 0u);
  }
  // The engine fits the partition to the file system's sectors.
  stvtest::Volume v = target.volume(1);
  // A minimal file system can be much smaller than its partition. Cutting the volume to fsSectors
  // makes the backup boot sector the last one the tools see.
  v.size = uint64_t{destination.fsSectors} * 512;
  ExpectClean(v, c.minimal);
  EXPECT_EQ(TreeListing(v), before);
  // The copy keeps the label and the serial number.
  auto label = stvtest::run({"ntfslabel", "-f", stvtest::VolumeFile(v).path()});
  EXPECT_NE(label.out.find("SOURCE"), std::string::npos) << label.output();
}

// The 512-byte case has an odd sector count, 65543, and clusters of a single sector.
INSTANTIATE_TEST_SUITE_P(Sizes, NtfsResizeCopy,
                         ::testing::Values(Case{"grow_4k", 4096, 40 * 2048, false},
                                           Case{"shrink_4k", 4096, 16 * 2048, false},
                                           Case{"smallest_4k", 4096, 24 * 2048, true},
                                           Case{"grow_512", 512, 32 * 2048 + 7, false},
                                           Case{"smallest_1k", 1024, 24 * 2048, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Offers 4096 sectors, 2 MiB, to a filled 24 MiB volume.
TEST_F(NtfsResize, TooSmallDestinationIsResizeImpossible) {
  auto disk = MakeNtfsDisk(dir.file("src.img"), 28 << 20, 2048, kSourceSectors, 4096, {});
  FillByMount(disk.volume(1), FillRich);
  auto device = LoadDevice(disk.path);
  PartitionInformation source = Record(device, disk.partition(1));
  auto target = stvtest::make_disk(dir.file("dst.img"), 8 << 20, {{.start = 2048, .size = 4096, .type = 7}});
  auto device2 = LoadDevice(target.path);
  PartitionInformation destination = Record(device2, target.partition(1));
  uint8_t modified = 0;
  // Errors are compared by address, so exactly this entry must come back and not just some
  // failure.
  EXPECT_EQ(volcore::CopyVolume(destination, source, Params(), &modified), &volcore::ErrResizeImpossible);
  // The refusal has to come before anything is written to the destination.
  EXPECT_EQ(modified, 0);
}

struct Move {
  const char* name;
  int64_t shift;        // destination start - source start, in sectors
  uint64_t targetSectors;
  bool exact;           // exactLayout: the start may not move to the cluster grid
  uint32_t expectedStartMove;
};

class NtfsMove : public NtfsResize, public ::testing::WithParamInterface<Move> {};

// Source and destination overlap on one disk: clusters must be read before
// they are overwritten, and a range may stay where it is.
TEST_P(NtfsMove, WithinOneDisk) {
  const Move m = GetParam();
  // Leaves room below the partition for the case that moves down by 4096 sectors.
  const uint64_t sourceStart = 8192;
  auto disk = MakeNtfsDisk(dir.file("disk.img"), 64 << 20, sourceStart, kSourceSectors, 4096, {});
  FillByMount(disk.volume(1), FillRich);
  const std::string before = TreeListing(disk.volume(1));
  auto device = LoadDevice(disk.path);
  PartitionInformation source = Record(device, disk.partition(1));
  // Starting from a copy of the source keeps both records on the same device, which is what makes
  // this a move within one disk.
  PartitionInformation destination = source;
  // The negative shift is converted to unsigned and wraps, but the sum wraps back: 8192 - 4096
  // gives 4096.
  destination.startSector = static_cast<uint32_t>(sourceStart + m.shift);
  destination.sectorCount = static_cast<uint32_t>(m.targetSectors);
  FormatParameters params = Params();
  params.exactLayout = m.exact;
  uint8_t modified = 0;
  const volcore::ErrorEntry* e = volcore::CopyVolume(destination, source, params, &modified);
  ASSERT_EQ(e, nullptr) << volcore::ErrorText(e);
  SaveDevice(device, disk.path);
  // Off the grid, 8192 + 4097 = 12289 is raised by 7 to 12296, the next multiple of the 8 sectors
  // in a cluster. With exactLayout it stays at 12289.
  EXPECT_EQ(destination.startSector, sourceStart + m.shift + m.expectedStartMove);
  // Built from the destination record, since disk.volume(1) still describes the old place and
  // size.
  stvtest::Volume v{.image = disk.path, .offset = uint64_t{destination.startSector} * 512,
                    .size = uint64_t{destination.sectorCount} * 512};
  ExpectClean(v);
  EXPECT_EQ(TreeListing(v), before);
}

// Moving down, sectors 4096 to 45055 are written while the source lies at 8192 to 57343, so the
// two overlap widely.
INSTANTIATE_TEST_SUITE_P(Moves, NtfsMove,
                         ::testing::Values(Move{"down_shrinking", -4096, 20 * 2048, false, 0},
                                           Move{"up_growing", 2048, 30 * 2048, false, 0},
                                           Move{"off_grid", 4097, 24 * 2048, false, 7},
                                           Move{"off_grid_exact", 4097, 24 * 2048, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
