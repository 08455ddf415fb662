// reiserfs_copy_test.cpp --- copy with resize: to another disk, in place, and moves on one
// disk (with a relocation window, packed upwards, and down by less than a block)
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "reiserfs/reiserfs_processor.h"
#include "tests/reiserfs/reiserfs_fixture.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_device.h"

using namespace volcore;
using namespace reisertest;

namespace {

using stvtest::RecordingDevice;

struct Place {
  uint32_t start, sectors;
};

struct Result {
  uint32_t start = 0, sectors = 0;  // where the destination volume ended up
  bool window = false, inPlace = false;
};

// Open, check, lay out and copy through the processors, so that the chosen
// path can be seen.
Result Copy(MemoryDevice& src, Place from, MemoryDevice& dst, Place to, const FormatParameters& params) {
  ReiserFSProcessor s, d;
  s.Attach(&src, 512, from.start, from.sectors, nullptr, nullptr, 0);
  s.Open();
  s.Check(false, false, nullptr);
  d.Attach(&dst, 512, to.start, to.sectors, nullptr, nullptr, 0);
  d.CalculateParameters(params, &s);
  Result r;
  r.window = d.windowStart < d.windowEnd;
  r.inPlace = d.endOfUsed != 0;
  d.CopyFrom(s);
  r.start = d.startSector;
  r.sectors = d.sectorCount;
  return r;
}

// The destination is clean, holds every file, and checks with the source's counts.
void ExpectSameVolume(MemoryDevice& dev, const Result& r, const Populated& p, const PartitionInformation& source,
                      const std::string& scratch) {
  Save(dev, scratch, uint64_t{r.start} * 512, uint64_t{r.sectors} * 512);
  EXPECT_EQ(FsckProblems(scratch), "");
  EXPECT_EQ(CompareFiles(scratch, p.entries), "");
  PartitionInformation rec = Record(&dev, r.start, r.sectors);
  ASSERT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);
  EXPECT_EQ(rec.fileCount, source.fileCount);
  EXPECT_EQ(rec.directoryCount, source.directoryCount);
  EXPECT_EQ(rec.dataBytes, source.dataBytes);
  EXPECT_EQ(0, std::memcmp(rec.module196, source.module196, sizeof rec.module196));
  EXPECT_EQ(rec.blockCount - rec.freeBlocks - (rec.blockCount - 1) / 32768,
            source.blockCount - source.freeBlocks - (source.blockCount - 1) / 32768);
}

class ReiserCopy : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerFileSystems();
    dir_ = new stvtest::TempDir;
    populated_ = new Populated(MakePopulated(dir_->path(), "src", 40, true));
    auto dev = Load(populated_->image);
    source_ = new PartitionInformation(Record(dev.get(), 0, kSectors));
    ASSERT_EQ(CheckVolumeStrict(*source_), nullptr);
    source_->device = nullptr;
  }
  static void TearDownTestSuite() {
    delete source_;
    delete populated_;
    delete dir_;
  }
  // A device of `sectors` with the source volume at `start`.
  static std::unique_ptr<RecordingDevice> DiskWithSource(uint32_t sectors, uint32_t start) {
    auto dev = std::make_unique<RecordingDevice>(sectors);
    auto src = Load(populated_->image);
    std::memcpy(dev->sector(start), src->bytes().data(), src->bytes().size());
    return dev;
  }
  static constexpr uint32_t kSectors = 40u << 11;
  static stvtest::TempDir* dir_;
  static Populated* populated_;
  static PartitionInformation* source_;
};
stvtest::TempDir* ReiserCopy::dir_;
Populated* ReiserCopy::populated_;
PartitionInformation* ReiserCopy::source_;

// To another disk: larger, the same size, and the smallest that holds the data.
TEST_F(ReiserCopy, ToAnotherDisk) {
  struct Case {
    const char* name;
    uint32_t sectors;
    bool minimal;
  };
  for (const Case& c : {Case{"larger", 60u << 11, false}, Case{"same size", kSectors, false},
                        Case{"minimum", kSectors, true}}) {
    SCOPED_TRACE(c.name);
    auto src = DiskWithSource(kSectors, 0);
    MemoryDevice dst(c.sectors + 100);
    Result r = Copy(*src, {0, kSectors}, dst, {100, c.sectors}, FormatParams(false, c.minimal));
    EXPECT_FALSE(r.window);
    EXPECT_FALSE(r.inPlace);
    EXPECT_TRUE(src->written.empty());
    if (c.minimal) {
      EXPECT_LT(r.sectors, kSectors);
      EXPECT_EQ(Debug((Save(dst, dir_->file("min.img"), 100 * 512ull, uint64_t{r.sectors} * 512),
                       dir_->file("min.img")))
                    .freeBlocks,
                0u);
    } else {
      EXPECT_EQ(r.sectors, c.sectors / 64 * 64);
    }
    // The first 64 KiB are the source's, as imaging keeps them.
    EXPECT_EQ(0, std::memcmp(dst.sector(100), src->sector(0), 65536));
    ExpectSameVolume(dst, r, *populated_, *source_, dir_->file("copy.img"));
  }
}

// In place on one disk: growing and shrinking to the end of the used blocks
// write only the superblock and bitmaps.
TEST_F(ReiserCopy, InPlaceWritesOnlySuperblockAndBitmaps) {
  const uint32_t minimum = source_->module220;
  for (uint32_t sectors : {150u << 11, minimum}) {
    SCOPED_TRACE(sectors);
    auto dev = DiskWithSource(150u << 11, 0);
    Result r = Copy(*dev, {0, kSectors}, *dev, {0, sectors}, FormatParams());
    EXPECT_TRUE(r.inPlace);
    EXPECT_EQ(r.sectors, sectors);
    std::set<uint32_t> allowed;
    for (uint32_t block : {16u, 17u, 32768u})
      for (uint32_t s = 0; s < 8; ++s) allowed.insert(block * 8 + s);
    for (uint32_t s : dev->written) EXPECT_TRUE(allowed.count(s)) << "sector " << s;
    EXPECT_TRUE(dev->written.count(16 * 8));
    ExpectSameVolume(*dev, r, *populated_, *source_, dir_->file("inplace.img"));
  }
}

// Moves on one disk. Up by whole blocks: a window keeps the file data in
// place. Far up: no window, packed from the top down. Down by less than a
// block: with exactLayout the blocks are packed in two runs; without it the
// start is aligned and nothing moves.
TEST_F(ReiserCopy, MovesOnOneDisk) {
  struct Case {
    const char* name;
    uint32_t from, to, sectors;
    bool exact, window, inPlace;
  };
  const Case cases[] = {
      {"up by 8 blocks", 2048, 2048 + 64, kSectors, false, true, false},
      {"up by 9000 blocks", 2048, 2048 + 72000, kSectors, false, false, false},
      {"down by 3 sectors, exact", 2051, 2048, kSectors, true, false, false},
      {"down by 3 sectors", 2051, 2048, kSectors, false, false, true},
      {"down by 100 blocks into a smaller one", 4096 + 800, 4096, kSectors - 8000, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dev = DiskWithSource(120u << 11, c.from);
    Result r = Copy(*dev, {c.from, kSectors}, *dev, {c.to, c.sectors}, FormatParams(c.exact));
    EXPECT_EQ(r.window, c.window);
    EXPECT_EQ(r.inPlace, c.inPlace);
    ExpectSameVolume(*dev, r, *populated_, *source_, dir_->file("move.img"));
  }
}

// Through the operation engine: a pending transaction is refused before
// anything is written; a stale descriptor copies.
TEST_F(ReiserCopy, JournalDecidesBeforeAnyWrite) {
  for (bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "pending" : "stale");
    auto dev = DiskWithSource(100u << 11, 0);
    uint8_t* header = dev->sector(8210 * 8);
    le::put32(header + 0, 5);
    le::put32(header + 4, 0);
    le::put32(header + 8, 7);
    uint8_t* desc = dev->sector(18 * 8);
    le::put32(desc + 0, pending ? 6 : 3);
    le::put32(desc + 4, 1);
    le::put32(desc + 8, 7);
    std::memcpy(desc + 4096 - 12, "ReIsErLB", 8);
    uint8_t* commit = dev->sector(20 * 8);
    le::put32(commit + 0, pending ? 6 : 3);
    le::put32(commit + 4, 1);
    dev->written.clear();
    PartitionInformation src = Record(dev.get(), 0, kSectors);
    PartitionInformation dst = Record(dev.get(), 90000, 80000);
    uint8_t modified = 0;
    const ErrorEntry* e = CopyVolume(dst, src, FormatParams(), &modified);
    if (pending) {
      EXPECT_EQ(e, &ErrJournal);
      EXPECT_TRUE(dev->written.empty());
    } else {
      ASSERT_EQ(e, nullptr) << ErrorText(e);
      ExpectSameVolume(*dev, {dst.startSector, dst.fsSectors}, *populated_, *source_, dir_->file("j.img"));
    }
  }
}

}  // namespace
