// ext2_format_test.cpp --- ext2/ext3 layout and format: new volumes checked by
// e2fsck and read back by dumpe2fs and debugfs, the automatic block size and
// the layout's edge cases
#include <gtest/gtest.h>

#include <cstring>

#include "engine/device/device_memory.h"
#include "ext2fs/ext2_processor.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "tests/ext2fs/ext2_fixture.h"

using namespace volcore;
using namespace exttest;

namespace {

class Ext2Format : public testing::Test {
 protected:
  void SetUp() override {
    RegisterNoFSProcessor();
    RegisterExt2fsProcessor();
    RegisterExt3fsProcessor();
  }
  stvtest::TempDir dir;
};

TEST_F(Ext2Format, NewVolumesAreCleanWithTheLayoutsFigures) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t sectorSize;
    uint8_t blockSectors;  // 0: automatic
    uint32_t kib;          // partition size
    // Expected figures.
    uint32_t blockSize, blockCount, blocksPerGroup, inodesPerGroup, groups, journalBlocks;
  };
  const Case cases[] = {
      // One group of at most 3 MiB: one inode per 8 KiB; blocks per group = its
      // size, rounded up to whole bitmap bytes.
      {"ext2 1k one group", kFsExt2, 512, 2, 2048, 1024, 2048, 2048, 248, 1, 0},
      {"ext2 1k three groups", kFsExt2, 512, 2, 20480, 1024, 20480, 8192, 2048, 3, 0},
      {"ext2 2k", kFsExt2, 512, 4, 40960, 2048, 20480, 16384, 8192, 2, 0},
      {"ext2 4k one group", kFsExt2, 512, 8, 40960, 4096, 10240, 10240, 5120, 1, 0},
      // The last group cannot hold its own inode table: dropped.
      {"ext2 dropped last group", kFsExt2, 512, 2, 16448, 1024, 16385, 8192, 2048, 2, 0},
      {"ext3 1k", kFsExt3, 512, 2, 20480, 1024, 20480, 8192, 2048, 3, 1024},
      // From 32768 blocks the journal grows to 4096 where there is room.
      {"ext3 1k larger journal", kFsExt3, 512, 2, 40960, 1024, 40960, 8192, 2048, 5, 4096},
      {"ext3 4k", kFsExt3, 512, 8, 40960, 4096, 10240, 10240, 5120, 1, 1024},
      {"ext3 2k on 2048-byte sectors", kFsExt3, 2048, 1, 40960, 2048, 20480, 16384, 8192, 2, 1024},
      // 8192 journal blocks and their indirect blocks do not fit in group 0.
      {"ext3 journal crossing a group", kFsExt3, 512, 2, 262144, 1024, 262144, 8192, 2048, 32, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev(c.kib * 1024 / c.sectorSize, c.sectorSize);
    PartitionInformation rec = Record(&dev, 0, dev.lastSector + 1, c.kind);
    ASSERT_EQ(FormatVolume(rec, FormatParams(c.kind, c.blockSectors)), nullptr);
    const std::string image = dir.file("f.img");
    Save(dev, image);
    const Fsck fsck = E2fsck(image);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    EXPECT_EQ(E2fsckFix(image, dir.file("fix.img")), 0);
    const Dump d = DumpE2fs(image, false);
    EXPECT_EQ(d.blockSize, c.blockSize);
    EXPECT_EQ(d.blockCount, c.blockCount);
    EXPECT_EQ(d.blocksPerGroup, c.blocksPerGroup);
    EXPECT_EQ(d.inodesPerGroup, c.inodesPerGroup);
    EXPECT_EQ(d.inodeCount, c.inodesPerGroup * c.groups);
    EXPECT_EQ(d.journalBlocks, c.journalBlocks);
    EXPECT_EQ(d.features, c.kind == kFsExt3 ? "has_journal filetype sparse_super" : "filetype sparse_super");
    EXPECT_EQ(d.freeInodes, d.inodeCount - 11);
    // The record carries what the volume says.
    EXPECT_EQ(rec.kind, c.kind);
    EXPECT_EQ(rec.blockCount, d.blockCount);
    EXPECT_EQ(rec.freeBlocks, d.freeBlocks);
    EXPECT_EQ(rec.module56, d.inodeCount);
    // Reserved: a twentieth of what is not metadata.
    Ext2fsProcessor sizes;
    sizes.pointersPerBlock = c.blockSize / 4;
    const uint32_t journalTotal = c.journalBlocks ? sizes.CountBlocksWithIndirect(c.journalBlocks) : 0;
    EXPECT_EQ(d.reservedBlocks, (d.freeBlocks + 2 + journalTotal) / 20);
    // Root and lost+found, and an empty journal.
    const std::string root = Debugfs(image, "ls -l /");
    EXPECT_NE(root.find("lost+found"), std::string::npos) << root;
    if (c.kind == kFsExt3) {
      const std::string log = Debugfs(image, "logdump");
      EXPECT_NE(log.find("Journal starts at block 0"), std::string::npos) << log;
    }
  }
}

TEST_F(Ext2Format, AutomaticBlockSizeAndImpossibleSizes) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t sectorSize;
    uint32_t mib;
    bool minimal;
    uint32_t blockBytes;  // 0: "Format impossible"
  };
  const Case cases[] = {
      {"400 MiB", kFsExt2, 512, 400, false, 1024},
      {"600 MiB", kFsExt2, 512, 600, false, 4096},
      {"600 MiB smallest", kFsExt3, 512, 600, true, 1024},
      {"2048-byte sectors", kFsExt2, 2048, 400, false, 2048},
      {"too small", kFsExt2, 512, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t sectors = c.mib ? c.mib * (1048576 / c.sectorSize) : 8;
    PartitionInformation rec = Record(nullptr, 0, sectors, c.kind);
    rec.sectorSize = c.sectorSize;
    FormatParameters params = FormatParams(c.kind);
    params.minimalSize = c.minimal;
    const ErrorEntry* error = CalculateLayout(rec, params);
    if (c.blockBytes == 0) {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code, ErrFormatImpossible.code);
      continue;
    }
    ASSERT_EQ(error, nullptr) << error->text;
    EXPECT_EQ(rec.sectorsPerBlock * c.sectorSize, c.blockBytes);
  }
  // Another block size than 1, 2 or 4 KiB is refused.
  PartitionInformation rec = Record(nullptr, 0, 81920, kFsExt2);
  const ErrorEntry* error = CalculateLayout(rec, FormatParams(kFsExt2, 16));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, ErrFormatImpossible.code);
}

TEST_F(Ext2Format, CountBlocksWithIndirect) {
  Ext2fsProcessor p;
  p.pointersPerBlock = 256;
  const uint32_t P = 256;
  EXPECT_EQ(p.CountBlocksWithIndirect(12), 12u);
  EXPECT_EQ(p.CountBlocksWithIndirect(13), 14u);
  EXPECT_EQ(p.CountBlocksWithIndirect(12 + P), 13 + P);
  EXPECT_EQ(p.CountBlocksWithIndirect(13 + P), 16 + P);
  EXPECT_EQ(p.CountBlocksWithIndirect(1024), 1029u);
}

}  // namespace
