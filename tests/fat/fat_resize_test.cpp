// fat_resize_test.cpp --- FAT resize and conversion copies, checked with fsck.fat and mtools
#include <gtest/gtest.h>

#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"

using namespace volcore;
using namespace fattest;
using stvtest::FsKind;

namespace {

// Copies a populated FAT volume into a partition of another size, FAT type or cluster size and has
// outside tools judge the result. A row of the table gives the source, the destination and what
// fsck.fat should report. The source is loaded from an image file, CopyVolume() writes into a
// memory device, and the partition's bytes are saved to a new image for the checks. A separate
// test expects a destination of 300 sectors to be refused.
struct ResizeCase {
  const char* name;
  VolumeSpec source;
  uint32_t destSectors;
  uint8_t destKind;
  uint8_t clusterSize;     // 0: automatic
  const char* expectType;  // fsck.fat -v
  // Sectors per cluster. The test multiplies it by 512, so 2 looks for "1024 bytes per cluster".
  uint32_t expectSpc;
};

// FAT16 needs 4085 to 65524 clusters, which bounds the sizes. 12000 sectors at 2 per cluster give
// just under 6000 clusters, still FAT16, while 70000 at 1 are too many for it and need FAT32.
const ResizeCase kResizes[] = {
    {"Fat16Grow", {"g16", FsKind::Fat16, 20000, 2, 2}, 40000, kFsFat16, 2, "16 bit", 2},
    {"Fat16Shrink", {"s16", FsKind::Fat16, 20000, 2, 2}, 12000, kFsFat16, 2, "16 bit", 2},
    {"Fat12ToFat16Grow", {"g12", FsKind::Fat12, 4000, 1, 2}, 16000, kFsFat16, 1, "16 bit", 1},
    {"Fat16ToFat32", {"c1632", FsKind::Fat16, 20000, 1, 2}, 70000, kFsFat32, 1, "32 bit", 1},
    {"Fat32ToFat16", {"c3216", FsKind::Fat32, 70000, 1, 2}, 40000, kFsFat16, 1, "16 bit", 1},
    {"Fat32Grow", {"g32", FsKind::Fat32, 70000, 1, 2}, 140000, kFsFat32, 1, "32 bit", 1},
    {"SplitClusters", {"split", FsKind::Fat16, 40000, 8, 2}, 40000, kFsFat16, 2, "16 bit", 2},
    {"MergeClusters", {"merge", FsKind::Fat16, 40000, 1, 2}, 40000, kFsFat16, 4, "16 bit", 4},
};

class FatResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(FatResize, CopyIsCleanAndHoldsEveryFile) {
  stvtest::TempDir dir;
  std::map<std::string, std::string> files;
  std::string image = MakePopulated(dir.path(), GetParam().source, &files);
  auto src = Load(image);
  // The FAT12 source is recorded as kFsFat16 too.
  uint8_t srcKind = GetParam().source.kind == FsKind::Fat32 ? kFsFat32 : kFsFat16;
  PartitionInformation source = Record(src.get(), 0, src->lastSector + 1, srcKind);
  MemoryDevice dst(GetParam().destSectors + 63);
  // The kind starts as 0, so the later check of dest.kind shows that the copy filled it in.
  PartitionInformation dest = Record(&dst, 63, GetParam().destSectors, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = GetParam().destKind;
  params.clusterSize = GetParam().clusterSize;
  uint8_t modified = 0;
  ASSERT_EQ(CopyVolume(dest, source, params, &modified), nullptr);
  EXPECT_EQ(dest.kind, GetParam().destKind);

  std::string out_image = dir.file("copy.img");
  // Leaves out the 63 sectors before the partition, so the boot sector is the image's first
  // sector, where the tools look for it.
  Save(dst, out_image, 63 * 512, uint64_t{GetParam().destSectors} * 512);
  std::string out;
  EXPECT_TRUE(FsckClean(out_image, &out)) << out;
  std::string verbose = stvtest::run({"fsck.fat", "-n", "-v", out_image}).output();
  EXPECT_NE(verbose.find(GetParam().expectType), std::string::npos) << verbose;
  EXPECT_NE(verbose.find(std::to_string(GetParam().expectSpc * 512) + " bytes per cluster"), std::string::npos)
      << verbose;
  // Offset 28 of the boot sector holds the hidden sectors, the partition's start on its disk.
  EXPECT_EQ(le::get32(dst.sector(63) + 28), 63u);
  EXPECT_EQ(ReadTree(out_image, dir.file("tree")), files);
  // The label and serial number travel with the data.
  EXPECT_EQ(stvtest::run_checked({"fatlabel", out_image}).out.substr(0, 8), "ORIGINAL");

  // The copy checks clean with our own check too.
  auto again = Load(out_image);
  PartitionInformation rec = Record(again.get(), 0, GetParam().destSectors, GetParam().destKind);
  EXPECT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatResize, testing::ValuesIn(kResizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatResize, TooSmallDestinationIsResizeImpossible) {
  stvtest::TempDir dir;
  auto src = Load(MakePopulated(dir.path(), {"small", FsKind::Fat16, 20000, 1, 2}, nullptr));
  PartitionInformation source = Record(src.get(), 0, src->lastSector + 1, kFsFat16);
  // 300 sectors at one per cluster can't reach FAT16's 4085 clusters.
  MemoryDevice dst(300);
  PartitionInformation dest = Record(&dst, 0, 300, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat16;
  params.clusterSize = 1;
  uint8_t modified = 0;
  EXPECT_EQ(CopyVolume(dest, source, params, &modified), &ErrResizeImpossible);
}

}  // namespace
