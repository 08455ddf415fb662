// ext2_remap_test.cpp --- the rank indexes of the ext2 copy's composed
// predicates against plain counting, and the copy's block and inode maps
// against their inverses on real volumes
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/device/device_memory.h"
#include "ext2fs/ext2_bitmaps.h"
#include "ext2fs/ext2_processor.h"
#include "ext2fs/ext2_resize.h"
#include "generic/iface.h"
#include "tests/ext2fs/ext2_fixture.h"

using namespace volcore;
using namespace volcore::ext2;
using namespace exttest;

namespace {

// A predicate over explicit positions [begin, begin + bits.size()).
struct Listed : walks<Listed> {
  // Positions outside the range read as clear; the bounds tests come first because they guard the
  // subscript, which does no checking of its own.
  bool Holds(uint32_t i) const { return i >= begin && i < End() && bits[i - begin]; }
  uint32_t Begin() const { return begin; }
  uint32_t End() const { return begin + static_cast<uint32_t>(bits.size()); }
  // `n` is zero-based. The loop has no upper bound of its own: it ends because everything from
  // End() on counts as clear.
  uint32_t FindClear(uint32_t from, uint32_t n) const {
    for (uint32_t i = from;; ++i) {
      if (Holds(i)) continue;
      if (n == 0) return i;
      --n;
    }
  }
  uint32_t begin = 0;
  std::vector<bool> bits;
};

// The fourth entry is 384 although only 300 positions are set, so entries may exceed the true rank
// at the end; Count and Find must still stop at 300.
TEST(Ext2RankIndex, ThreeHundredSetPositions) {
  Listed x;
  x.bits.assign(300, true);
  f_bm<Listed> index(x);
  ASSERT_EQ(index.Counts().Count(), 4u);
  EXPECT_EQ(index.Counts().get(0), 0u);
  EXPECT_EQ(index.Counts().get(1), 128u);
  EXPECT_EQ(index.Counts().get(2), 256u);
  EXPECT_EQ(index.Counts().get(3), 384u);
  EXPECT_EQ(index.Counts().Maximum(), 384u);
  EXPECT_EQ(index.Count(0, 300), 300u);
  EXPECT_EQ(index.Find(0, 299), 299u);
  EXPECT_EQ(index.Find(0, 300), kNone);
  EXPECT_EQ(index.FindClear(0), 300u);
}

TEST(Ext2RankIndex, RankAndSelectMatchPlainCounting) {
  // The fixed seed gives the same bits on every run, so a failure can be repeated.
  std::mt19937 random(7);
  struct Case {
    const char* name;
    uint32_t begin, length;
    int density;  // percent set; 100 all, 0 none
  };
  for (const Case& c : {Case{"sparse", 5, 1000, 3}, Case{"dense", 0, 777, 97}, Case{"half", 1000, 2000, 50},
                        Case{"full", 3, 515, 100}, Case{"empty", 9, 400, 0}}) {
    SCOPED_TRACE(c.name);
    Listed x;
    x.begin = c.begin;
    for (uint32_t i = 0; i < c.length; ++i) x.bits.push_back(static_cast<int>(random() % 100) < c.density);
    f_bm<Listed> index(x);
    std::vector<uint32_t> set, clear;
    for (uint32_t i = 0; i < c.length; ++i) (x.bits[i] ? set : clear).push_back(c.begin + i);
    // Ranges start below `begin` and run past the end on purpose: positions there must add nothing
    // to the count.
    for (uint32_t from = 0; from < c.begin + c.length + 3; from += 7) {
      for (uint32_t to = from; to < c.begin + c.length + 200; to += 61) {
        uint32_t plain = 0;
        for (uint32_t p : set) plain += p >= from && p < to;
        ASSERT_EQ(index.Count(from, to), plain) << from << ".." << to;
      }
      // `set` was filled in ascending order, as lower_bound needs. `first` is the rank of the
      // first set position at or after `from`, so the n-th from there is set[first + n].
      const auto first = std::lower_bound(set.begin(), set.end(), from) - set.begin();
      for (uint32_t n = 0; n < 5; ++n) {
        const size_t k = first + n;
        ASSERT_EQ(index.Find(from, n), k < set.size() ? set[k] : kNone) << from << " " << n;
      }
    }
    // Past the listed positions everything is clear, while those below `begin` are not counted:
    // "full" (begin 3, length 515) has no clear bit, so n = 0 gives 518.
    for (uint32_t n = 0; n < clear.size() + 3; n += 3)
      ASSERT_EQ(index.FindClear(n), n < clear.size() ? clear[n] : c.begin + c.length + (n - clear.size()));
  }
}

class Ext2Maps : public testing::Test {
 protected:
  void SetUp() override {
    RegisterExt2fsProcessor();
    RegisterExt3fsProcessor();
  }
  stvtest::TempDir dir;
};

// Every used source block and inode lands on a distinct destination place that
// the destination's bitmaps mark used; used source blocks in a data zone stay.
TEST_F(Ext2Maps, RemapsAndTheirInversesAgree) {
  const std::string image = MakeVolume(dir.path(), {"m", true, 1024, 24});
  struct Case {
    const char* name;
    uint8_t to;
    // All three are in 512-byte sectors: 30 << 11 is 61440 sectors, or 30 MiB.
    uint32_t sourceStart, start, sectors;
    uint32_t bytesPerInode;
  };
  // Only the first case keeps source and destination apart (the source ends at sector 49152, the
  // destination starts at 60000); in the others they overlap on the same disk.
  for (const Case& c : {Case{"other place", kFsExt3, 0, 60000, 30 << 11, 0},
                        Case{"in place, smaller", kFsExt2, 2048, 2048, 14 << 11, 0},
                        Case{"moved down, fewer inodes", kFsExt3, 4096, 2048, 24 << 11, 1 << 20},
                        Case{"moved up, more inodes", kFsExt3, 2048, 4096, 24 << 11, 2048}}) {
    SCOPED_TRACE(c.name);
    auto volume = Load(image);
    MemoryDevice disk(130000);
    std::memcpy(disk.sector(c.sourceStart), volume->bytes().data(), volume->bytes().size());
    Ext3fsProcessor src;
    src.Attach(&disk, 512, c.sourceStart, volume->lastSector + 1, nullptr, nullptr, 0);
    src.Open();
    src.Check(false, false, nullptr);
    std::unique_ptr<FSProcessor> made = CreateFSProcessor(c.to);
    auto& dst = static_cast<Ext2fsProcessor&>(*made);
    dst.Attach(&disk, 512, c.start, c.sectors, nullptr, nullptr, 0);
    FormatParameters params;
    InitFormatParams(params);
    params.kind = c.to;
    params.module12 = c.bytesPerInode;
    dst.CalculateParameters(params, &src);
    // Needs the source's maps from Check and the destination's layout from CalculateParameters;
    // the remap calls below rely on the plan it leaves in src.resize.
    dst.PlanCopy(src);

    std::set<uint32_t> blocks;
    // Data, indirect and directory blocks (the metadata is out of the maps now).
    for (uint32_t b = 1; b < src.blockCount; ++b) {
      if (!src.BlockInUse(b)) continue;
      const uint32_t d = src.RemapBlock(b);
      EXPECT_TRUE(dst.IsDataZoneBlock(d)) << b;
      EXPECT_TRUE(src.DestBlockIsUsed(d)) << b;
      EXPECT_TRUE(blocks.insert(d).second) << b;
      // Adding its volume's blockShift makes block numbers comparable across the disk. Moving down
      // from sector 4096 to 2048 with 1 KiB blocks, a block that stays gets d = b + 1024.
      if (src.resize->targetDataView.Holds(b + src.blockShift)) {
        EXPECT_EQ(d + dst.blockShift, b + src.blockShift);
      }
    }
    std::set<uint32_t> inodes;
    for (uint32_t i = 0; i < src.inodeCount; ++i) {
      if (!src.usedInodes.Test(i)) continue;
      const uint32_t h = src.RemapInode(i);
      // Fatal, unlike the checks after it, since `h` is used as an index next.
      ASSERT_LT(h, dst.inodeCount);
      EXPECT_TRUE(src.DestInodeIsUsed(h)) << i;
      EXPECT_TRUE(inodes.insert(h).second) << i;
      // Inodes in the reserved table blocks must keep their index: ext2 fixes some numbers, such
      // as 2 for the root directory.
      if (i < src.reservedInodeBlocks * src.inodesPerBlock) {
        EXPECT_EQ(h, i);
      }
    }
    // Exactly the remapped inodes are used in the destination.
    uint32_t used = 0;
    // Each `h` above was distinct and marked used, so equal totals prove that no other destination
    // inode is marked.
    for (uint32_t h = 0; h < dst.inodeCount; ++h) used += src.DestInodeIsUsed(h);
    EXPECT_EQ(used, inodes.size());
    // `made` is destroyed before `src`, so the plan is dropped here while both processors still
    // exist.
    src.resize.reset();
  }
}

}  // namespace
