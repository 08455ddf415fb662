// Check, imaging and restore of volumes made by mkntfs and filled through ntfs-3g.
#include <gtest/gtest.h>

#include <cstring>

#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "ntfs/ntfs_processor.h"
#include "tests/ntfs/ntfs_fixture.h"
#include "tests/support/sector_restore.h"

namespace {

using namespace ntfstest;
using volcore::PartitionInformation;

// Takes volumes made by mkntfs and filled by FillRich through check, used-cluster map, imaging and
// restore, once for each layout. The check fills the record that the later steps build on, so it
// has to come first. The backup goes into a memory device of the partition's size, which is then
// copied sector for sector onto a second disk and adapted to its new place. The tree listing taken
// before the engine touches anything is what the restored volume must reproduce.
struct Layout {
  uint32_t clusterBytes;
  uint64_t start;        // partition start (also the hidden sectors mkntfs writes)
  uint64_t restoreStart; // where the image is restored on a second disk
};

// Each test gets a fixture object of its own and with it a new folder, so the layouts do not share
// image files.
class NtfsImage : public ::testing::TestWithParam<Layout> {
 protected:
  static void SetUpTestSuite() {
    volcore::RegisterNoFSProcessor();
    volcore::RegisterNTFSProcessor();
  }
  stvtest::TempDir dir;
};

constexpr uint64_t kPartitionSectors = 24 * 2048;  // 24 MiB

TEST_P(NtfsImage, CheckImageAndRestoreElsewhere) {
  const Layout l = GetParam();
  auto disk = MakeNtfsDisk(dir.file("disk.img"), 32 << 20, l.start, kPartitionSectors, l.clusterBytes, {});
  const stvtest::Volume volume = disk.volume(1);
  // Filling must come before LoadDevice, which takes a copy of the image as it is at that moment.
  FillByMount(volume, FillRich);
  // Confirms that the input is sound first, so that a later failure points at the engine and not
  // at the filling.
  ASSERT_TRUE(stvtest::check_fs(volume, stvtest::FsKind::Ntfs).clean);
  const std::string before = TreeListing(volume);

  auto device = LoadDevice(disk.path);
  PartitionInformation record = Record(device, disk.partition(1));
  ASSERT_EQ(volcore::CheckVolumeStrict(record), nullptr)
      << volcore::ErrorText(record.error);
  EXPECT_TRUE(record.checked);
  EXPECT_EQ(record.kind, volcore::kFsNtfs);
  EXPECT_EQ(record.sectorsPerBlock * 512, l.clusterBytes);
  // A lower bound: FillRich writes 60 files into one folder and six into the root.
  EXPECT_GE(record.fileCount, 60u + 6u);
  EXPECT_GE(record.module192, 12u);  // extra hard links
  EXPECT_EQ(record.badBlocks, 0u);
  // The extra sector is the backup boot sector behind the last cluster. With 8 sectors per
  // cluster, 6143 clusters give 6143 * 8 + 1 = 49145 sectors.
  EXPECT_EQ(record.fsSectors, record.sectorsPerBlock * record.blockCount + 1);

  // The map live imaging receives is the volume's bitmap: it must name the
  // same clusters that ntfsclone finds by walking the MFT on its own.
  volcore::NumberArray regions;
  volcore::Bitmap used;
  // Works on a copy, so whatever the preparation changes does not reach the backup below, which
  // uses `record`.
  PartitionInformation snap = record;
  volcore::PrepareSnapshotBitmap(snap, regions, used);
  // One region starting at 0 means that bit c stands for cluster c of the volume, which the
  // comparison by index needs.
  EXPECT_EQ(regions.Count(), 1u);
  EXPECT_EQ(regions.get(0), 0u);
  const std::vector<bool> expected = NtfscloneUsedClusters(volume);
  ASSERT_EQ(used.Count(), expected.size());
  uint32_t differing = 0;
  // Differences are summed up and tested once, because small clusters would otherwise give tens of
  // thousands of assertions.
  for (uint32_t c = 0; c < used.Count(); ++c) differing += used.Test(c) != expected[c];
  EXPECT_EQ(differing, 0u);

  // Imaging copies exactly the used clusters, to the same places.
  volcore::MemoryDevice output(static_cast<uint32_t>(kPartitionSectors));
  volcore::BackupVolume(record, &output, nullptr);
  const uint32_t clusterBytes = l.clusterBytes;
  // The source is addressed from the partition's start and the output from its own sector 0, so
  // cluster c has the same offset in both.
  const uint8_t* source = device.bytes().data() + disk.partition(1).start * 512;
  for (uint32_t c = 0; c < used.Count(); ++c) {
    const uint8_t* copied = output.bytes().data() + uint64_t{c} * clusterBytes;
    if (used.Test(c)) {
      ASSERT_EQ(std::memcmp(copied, source + uint64_t{c} * clusterBytes, clusterBytes), 0) << "cluster " << c;
    } else {
      // Free clusters must still be zero, which works as a test because the output device starts
      // out zeroed.
      ASSERT_TRUE(std::all_of(copied, copied + clusterBytes, [](uint8_t b) { return b == 0; }))
          << "free cluster " << c << " was written";
    }
  }

  // Restore sector for sector at another place of another disk, then fix up.
  auto disk2 = stvtest::make_disk(dir.file("disk2.img"), 32 << 20,
                                  {{.start = l.restoreStart, .size = kPartitionSectors, .type = 7}});
  auto device2 = LoadDevice(disk2.path);
  // The output is as large as the partition. Even at the highest start, 8192 + 49152 = 57344
  // sectors stay within the 65536 of the disk.
  std::memcpy(device2.sector(static_cast<uint32_t>(l.restoreStart)), output.bytes().data(),
              output.bytes().size());
  // The copied boot sector still describes the old place; the start and disk geometry in it are
  // checked below.
  stvtest::finish_restore_at(device2, record, static_cast<uint32_t>(l.restoreStart), volcore::kFsNtfs);
  SaveDevice(device2, disk2.path);

  const stvtest::Volume volume2 = disk2.volume(1);
  const uint8_t* boot = device2.sector(static_cast<uint32_t>(l.restoreStart));
  EXPECT_EQ(le::get32(boot + 0x1C), l.restoreStart);
  // maxHead is the highest head number, counted from 0, so the number of heads is one more.
  EXPECT_EQ(le::get16(boot + 0x1A), device2.maxHead + 1);
  EXPECT_EQ(le::get16(boot + 0x18), device2.sectorsPerTrack);
  // Both copies must have been updated, with the second in the last sector of the new partition.
  EXPECT_EQ(std::memcmp(boot, device2.sector(static_cast<uint32_t>(l.restoreStart + kPartitionSectors - 1)), 512), 0)
      << "the backup boot sector differs";
  auto fsck = stvtest::check_fs(volume2, stvtest::FsKind::Ntfs);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(TreeListing(volume2), before);
}

// Start 63 is no multiple of the cluster size, so one volume is made off the cluster grid and
// another is restored there.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsImage,
                         ::testing::Values(Layout{512, 2048, 4096}, Layout{1024, 63, 2048},
                                           Layout{4096, 2048, 63}, Layout{16384, 4096, 2048},
                                           Layout{65536, 2048, 8192}),
                         [](const auto& info) {
                           return std::to_string(info.param.clusterBytes) + "_at_" +
                                  std::to_string(info.param.start);
                         });

}  // namespace
