// ext2_copy_test.cpp --- ext2/ext3 copy with resize: to another disk, in place
// (grow, shrink, overlapping moves), ext2 <-> ext3 on the way, feature
// switches and the requests that must be refused before anything is written
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "ext2fs/ext2_processor.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "tests/ext2fs/ext2_fixture.h"
#include "tests/support/restore_options.h"

using namespace volcore;
using namespace exttest;

namespace {

// A volume image placed at `start` of a new disk of `diskSectors`.
std::unique_ptr<MemoryDevice> Place(const std::string& image, uint32_t start, uint32_t diskSectors,
                                    uint32_t sectorSize = 512) {
  // Both `start` and `diskSectors` count sectors of `sectorSize` bytes. The image is copied
  // without a bounds check, so `start` plus the image's sectors must fit the disk: 24 MiB at
  // sector 10000 ends at 10000 + 49152 = 59152, well inside a disk of 100 << 11 = 204800.
  auto volume = Load(image, sectorSize);
  auto disk = std::make_unique<MemoryDevice>(diskSectors, sectorSize);
  std::memcpy(disk->sector(start), volume->bytes().data(), volume->bytes().size());
  return disk;
}

// The source volumes are built once for the suite and shared through static paths, so a test works
// on an image loaded into memory and leaves the files as they are. The scratch names in `dir_` are
// shared too: each ExpectGood call replaces copy.img, and a test that reads it afterwards sees the
// last copy made.
class Ext2Copy : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new stvtest::TempDir;
    ext3_ = new std::string(MakeVolume(dir_->path(), {"src3", true, 1024, 24}));
    ext2_ = new std::string(MakeVolume(dir_->path(), {"src2", false, 2048, 24}));
    ext3k4_ = new std::string(MakeVolume(dir_->path(), {"src3k4", true, 4096, 40}));
  }
  static void TearDownTestSuite() {
    delete ext3_;
    delete ext2_;
    delete ext3k4_;
    delete dir_;
  }
  void SetUp() override {
    RegisterNoFSProcessor();
    RegisterExt2fsProcessor();
    RegisterExt3fsProcessor();
  }
  // The buffer limit is static state of FSProcessor. Without this reset, a limit of 1 set by a
  // small-buffer case would carry over into the next test.
  void TearDown() override { FSProcessor::LimitMaxBufferSize(0); }

  // The copy at the record's place is clean, needs no repair, holds the tree
  // and has the kind's features; answers its dumpe2fs figures.
  Dump ExpectGood(MemoryDevice& dev, const PartitionInformation& d, const std::string& original, uint8_t kind) {
    // `d` must be the record as the copy left it, because its start, size and block figures say
    // where to look and what to expect. The start is widened to 64 bits before the multiplication
    // so that a byte offset of 4 GiB or more cannot wrap.
    const std::string image = dir_->file("copy.img");
    Save(dev, image, uint64_t{d.startSector} * dev.sectorSize, uint64_t{d.fsSectors} * dev.sectorSize);
    const Fsck fsck = E2fsck(image);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    EXPECT_EQ(E2fsckFix(image, dir_->file("fix.img")), 0);
    EXPECT_EQ(CompareTree(original, image, dir_->file("scratch"), true), "");
    const Dump dump = DumpE2fs(image, false);
    // The comparison works both ways: an ext3 copy without a journal fails, and so does an ext2
    // copy that kept one.
    EXPECT_EQ(dump.features.find("has_journal") != std::string::npos, kind == kFsExt3) << dump.features;
    EXPECT_EQ(dump.blockCount, d.blockCount);
    EXPECT_EQ(dump.freeBlocks, d.freeBlocks);
    if (kind == kFsExt3) {
      // A start block of 0 in the journal's superblock marks an empty log, so nothing is left to
      // replay when the copy is first mounted.
      const std::string log = Debugfs(image, "logdump");
      EXPECT_NE(log.find("Journal starts at block 0"), std::string::npos) << log;
    }
    return dump;
  }

  static stvtest::TempDir* dir_;
  static std::string* ext3_;
  static std::string* ext2_;
  static std::string* ext3k4_;
};

stvtest::TempDir* Ext2Copy::dir_;
std::string* Ext2Copy::ext3_;
std::string* Ext2Copy::ext2_;
std::string* Ext2Copy::ext3k4_;

TEST_F(Ext2Copy, ToAnotherDiskSmallerLargerAndConverted) {
  struct Case {
    const char* name;
    const std::string* source;
    uint8_t from, to;
    uint32_t mib;  // 0: the smallest
    uint32_t bufferLimit;
  };
  const Case cases[] = {
      {"ext3 larger", ext3_, kFsExt3, kFsExt3, 40, 0},
      {"ext3 smaller", ext3_, kFsExt3, kFsExt3, 12, 0},
      {"ext3 smallest", ext3_, kFsExt3, kFsExt3, 0, 0},
      {"ext3 to ext2", ext3_, kFsExt3, kFsExt2, 16, 0},
      {"ext2 to ext3", ext2_, kFsExt2, kFsExt3, 30, 0},
      {"ext3 4k smaller, 2-block buffer", ext3k4_, kFsExt3, kFsExt3, 24, 1},
      {"ext2 smallest, 2-block buffer", ext2_, kFsExt2, kFsExt2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FSProcessor::LimitMaxBufferSize(c.bufferLimit);
    auto src = Load(*c.source);
    PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, c.from);
    // A MiB is 2048 sectors of 512 bytes, hence the shift by 11: 40 MiB gives 81920 sectors. For
    // the smallest size the copy is offered as much room as the source has, and `minimalSize` asks
    // it to take less.
    const uint32_t sectors = c.mib ? c.mib << 11 : src->lastSector + 1;
    // The 2048 extra sectors lie in front of the copy. Source and destination then start at
    // different sectors (0 and 2048), so a mix-up of the two offsets shows.
    MemoryDevice dst(sectors + 2048);
    PartitionInformation d = Record(&dst, 2048, sectors, kFsNone);
    FormatParameters params = FormatParams(c.to);
    params.minimalSize = c.mib == 0;
    uint8_t modified = 0;
    const ErrorEntry* error = CopyVolume(d, s, params, &modified);
    // The streamed message is evaluated only when the assertion fails, that is when `error` is not
    // null, so the dereference does no harm on success.
    ASSERT_EQ(error, nullptr) << error->text;
    EXPECT_EQ(d.kind, c.to);
    const Dump dump = ExpectGood(dst, d, *c.source, c.to);
    // A volume of the smallest size has no block to spare. ExpectGood has already matched this
    // figure with the one dumpe2fs reads from the copy.
    if (c.mib == 0) {
      EXPECT_EQ(d.freeBlocks, 0u);
    }
    // No new identifier is asked for here, so the UUID has to survive the copy, also when the kind
    // changes between ext2 and ext3.
    EXPECT_EQ(HeaderField(dump.header, "Filesystem UUID:"),
              HeaderField(DumpE2fs(*c.source, false).header, "Filesystem UUID:"));
  }
}

}  // namespace

namespace {

// All positions and sizes are in 512-byte sectors. `expectedStart` differs from `start` where the
// requested distance from the source is not a whole number of file-system blocks.
struct Move {
  const char* name;
  uint8_t from, to;
  uint32_t sourceStart;
  uint32_t start, sectors;  // requested destination
  uint32_t expectedStart;   // after the shift onto the block grid
};

}  // namespace

TEST_F(Ext2Copy, OnOneDiskGrowShrinkAndOverlappingMoves) {
  // The 1 KiB blocks of the ext3 source are two sectors, so a distance of 3001 becomes 3002, and
  // 10000 - 4001 = 5999 becomes 6000. The ext2 source has 2 KiB blocks of four sectors; its
  // distance of 1000 is a multiple of four and stays. Moves overlap their source: it covers
  // sectors 2048 to 51199, and the copy moved up starts at 5050.
  const Move moves[] = {
      {"grow in place", kFsExt3, kFsExt3, 2048, 2048, 40 << 11, 2048},
      {"shrink in place", kFsExt3, kFsExt3, 2048, 2048, 14 << 11, 2048},
      // Starts off the 1 KiB grid are moved forward by a sector.
      {"move up", kFsExt3, kFsExt3, 2048, 2048 + 3001, 24 << 11, 2048 + 3002},
      {"move down", kFsExt3, kFsExt3, 10000, 10000 - 4001, 20 << 11, 10000 - 4000},
      {"ext3 to ext2 in place", kFsExt3, kFsExt2, 2048, 2048, 24 << 11, 2048},
      {"ext2 to ext3 moved up", kFsExt2, kFsExt3, 2048, 2048 + 1000, 24 << 11, 2048 + 1000},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    const std::string& image = m.from == kFsExt3 ? *ext3_ : *ext2_;
    // Both records refer to this one device, so the copy may overwrite its own source. The image
    // file on disk stays untouched and serves ExpectGood as the original to compare with.
    auto disk = Place(image, m.sourceStart, 100 << 11);
    PartitionInformation s = Record(disk.get(), m.sourceStart, Load(image)->lastSector + 1, m.from);
    PartitionInformation d = Record(disk.get(), m.start, m.sectors, kFsNone);
    uint8_t modified = 0;
    const ErrorEntry* error = CopyVolume(d, s, FormatParams(m.to), &modified);
    ASSERT_EQ(error, nullptr) << error->text;
    EXPECT_EQ(d.startSector, m.expectedStart);
    const Dump dump = ExpectGood(*disk, d, image, m.to);
    // The block count has to fill the size in the record; the integer division drops a tail
    // shorter than one block. Growing in place to 81920 sectors at two sectors a block, for
    // example, makes 40960 blocks.
    EXPECT_EQ(dump.blockCount, d.fsSectors / d.sectorsPerBlock);
  }
}

TEST_F(Ext2Copy, UnalignedOverlapWithExactLayoutWritesNothing) {
  // The 60 MiB disk has room for both places, the destination ending at 3049 + 49152 = 52201 of
  // 122880 sectors, so a lack of space cannot be the cause of the refusal.
  auto disk = Place(*ext3_, 2048, 60 << 11);
  const std::vector<uint8_t> before = disk->bytes();
  PartitionInformation s = Record(disk.get(), 2048, 24 << 11, kFsExt3);
  PartitionInformation d = Record(disk.get(), 2048 + 1001, 24 << 11, kFsNone);
  FormatParameters params = FormatParams(kFsExt3);
  // The distance of 1001 sectors is odd and so is not a whole number of 1 KiB blocks. Elsewhere
  // such a start is shifted by a sector; with the exact layout demanded, the request has to be
  // refused.
  params.exactLayout = 1;
  uint8_t modified = 0;
  const ErrorEntry* error = CopyVolume(d, s, params, &modified);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->text, ErrResizeImpossible.text);
  // The flag and the device are checked separately: the copy must report that it changed nothing,
  // and the bytes must bear that out.
  EXPECT_EQ(modified, 0);
  EXPECT_TRUE(disk->bytes() == before);
}

namespace {

// An ext2 volume whose few inode-table blocks are all in use and whose data
// leaves only `spare` blocks free: a move of it must carry inode tables and
// data past each other. Answers the image; `tree` holds what it contains.
std::string MakeCrowded(const stvtest::TempDir& dir, const std::string& tree, uint32_t spare) {
  namespace fs = std::filesystem;
  fs::create_directories(tree + "/f");
  // Each file of 1000 bytes takes one 1 KiB block. The 480 files, the 10 reserved inodes,
  // lost+found, the folder f and the later filler use 493 of the 512 inodes, which is what fills
  // the inode tables.
  for (int i = 0; i < 480; ++i)
    std::ofstream(tree + "/f/" + std::to_string(i), std::ios::binary) << std::string(1000, static_cast<char>('a' + i % 26));
  const std::string image = dir.file("crowded.img");
  stvtest::make_image(image, 16 << 20);
  // "none" clears the feature defaults of the installed mke2fs before the listed ones are set, so
  // the layout does not depend on its configuration. The volume is made before the filler, because
  // the filler's size follows from the free blocks counted in it.
  stvtest::run_checked({"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", "-O", "none,sparse_super,filetype,large_file",
                        "-b", "1024", "-N", "512", "-d", tree, image});
  const uint32_t free = DumpE2fs(image, false).freeBlocks;
  // An indirect block of 1 KiB holds 256 block numbers, so about one block in 257 goes to
  // indirection; the 4 covers the remaining ones and the rounding. With 15040 free and 40 to
  // spare, 15000 * 256 / 257 - 4 = 14937 data blocks need 60 indirect ones, which leaves 43 free.
  // `free` must exceed `spare` by more than a few blocks, or the unsigned arithmetic wraps.
  const uint64_t blocks = (uint64_t{free} - spare) * 256 / 257 - 4;
  std::string filler(blocks * 1024, '\0');
  // The value moves on by 31 from block to block and the phase of the 7-byte cycle shifts too, so
  // the pattern repeats only after 1792 blocks. A block carried to a nearby wrong place therefore
  // shows in the comparison, and no block is all zeros.
  for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(i / 1024 * 31 + i % 7);
  std::ofstream(tree + "/filler", std::ios::binary) << filler;
  // The filler is written into the existing volume and also kept in `tree`, so that the tree still
  // lists everything the volume holds.
  stvtest::run_checked({"debugfs", "-w", "-R", "write " + tree + "/filler filler", image});
  return image;
}

}  // namespace

TEST_F(Ext2Copy, CrowdedVolumeMovedPastItsInodeTables) {
  const std::string tree = dir_->file("crowd");
  const std::string image = MakeCrowded(*dir_, tree, 40);
  ASSERT_TRUE(E2fsck(image).clean);
  const Dump source = DumpE2fs(image, false);
  // The shifts are small against the volume: 200 sectors are 100 blocks of 16384, so old and new
  // places nearly coincide. For the shift by 72 sectors the size shrinks by the same 72, so that
  // source and copy both end at sector 36864.
  for (const Move& m : {Move{"down", kFsExt2, kFsExt2, 4096, 4096 - 200, 16 << 11, 4096 - 200},
                        Move{"up", kFsExt2, kFsExt2, 4096, 4096 + 200, 16 << 11, 4096 + 200},
                        Move{"down, 2-block buffer", kFsExt2, kFsExt2, 4096, 4096 - 300, 16 << 11, 4096 - 300},
                        // Onto its first group's metadata and table: more data on the new
                        // tables than free blocks, so data and tables swap places.
                        Move{"up by the first table", kFsExt2, kFsExt2, 4096, 4096 + 72, (16 << 11) - 72, 4096 + 72},
                        Move{"up by the first table, 2-block buffer", kFsExt2, kFsExt2, 4096, 4096 + 72,
                             (16 << 11) - 72, 4096 + 72}}) {
    SCOPED_TRACE(m.name);
    // The case's name selects the small buffer, so renaming a case can change what it tests. The
    // limit is set in each round, since the round before may have left 1.
    FSProcessor::LimitMaxBufferSize(std::strstr(m.name, "buffer") ? 1 : 0);
    auto disk = Place(image, m.sourceStart, 40 << 11);
    PartitionInformation s = Record(disk.get(), m.sourceStart, 16 << 11, m.from);
    PartitionInformation d = Record(disk.get(), m.start, m.sectors, kFsNone);
    uint8_t modified = 0;
    const ErrorEntry* error = CopyVolume(d, s, FormatParams(m.to), &modified);
    ASSERT_EQ(error, nullptr) << error->text;
    const std::string copy = dir_->file("copy.img");
    Save(*disk, copy, uint64_t{d.startSector} * 512, uint64_t{d.fsSectors} * 512);
    const Fsck fsck = E2fsck(copy);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    const std::string out = dir_->file("rdump");
    // Files from the previous case would otherwise remain in the folder and hide a loss in this
    // one. The result of rdump itself is not examined; a file it fails to extract shows up in the
    // diff.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    stvtest::run({"debugfs", "-R", "rdump / " + out, copy});
    const stvtest::RunResult diff = stvtest::run({"diff", "-r", "-x", "lost+found", tree, out});
    EXPECT_TRUE(diff.ok()) << diff.output();
    const Dump dump = DumpE2fs(copy, false);
    EXPECT_EQ(dump.freeInodes, source.freeInodes);
    // The number of used blocks, metadata included, must match the source even where the copy is
    // smaller: after the shift by 72 sectors it has 16348 blocks instead of 16384, and the
    // difference comes out of the free blocks.
    EXPECT_EQ(dump.blockCount - dump.freeBlocks, source.blockCount - source.freeBlocks);
  }
}

TEST_F(Ext2Copy, FeatureSwitches) {
  const std::string noTypes = MakeVolume(dir_->path(), {"notypes", false, 1024, 24}, {"-O", "^filetype"});
  struct Case {
    const char* name;
    const std::string* source;
    uint32_t mask, values;
    bool newSerial;
    const char* features;
  };
  const std::string* ext2 = ext2_;
  // `mask` picks the features to change and `values` gives their new state: 0x4 with 0 switches
  // file types off, 0x4 with 0x4 switches them on. The expected list is compared as a whole, so a
  // feature outside the mask must come through unchanged.
  const Case cases[] = {
      {"file types off", ext2, 0x4, 0, false, "sparse_super large_file"},
      {"file types on", &noTypes, 0x4, 0x4, false, "filetype sparse_super large_file"},
      {"sparse superblocks off, new identifier", ext2, 0x2, 0, true, "filetype large_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = Load(*c.source);
    PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, kFsExt2);
    MemoryDevice dst(30 << 11);
    PartitionInformation d = Record(&dst, 0, 30 << 11, kFsNone);
    FormatParameters params = FormatParams(kFsExt2);
    params.optionMask = c.mask;
    params.optionValues = c.values;
    params.newSerial = c.newSerial;
    uint8_t modified = 0;
    const ErrorEntry* error = CopyVolume(d, s, params, &modified);
    ASSERT_EQ(error, nullptr) << error->text;
    const Dump dump = ExpectGood(dst, d, *c.source, kFsExt2);
    EXPECT_EQ(dump.features, c.features);
    // Whether the identifiers differ is compared with whether a new one was asked for, so one line
    // catches both an unwanted change and a missing one.
    EXPECT_EQ(HeaderField(dump.header, "Filesystem UUID:") != HeaderField(DumpE2fs(*c.source, false).header,
                                                                         "Filesystem UUID:"),
              c.newSerial);
  }
}

TEST_F(Ext2Copy, RefusedRequestsWriteNothing) {
  struct Case {
    const char* name;
    const std::string* source;
    uint8_t from, to;
    uint32_t sectors;
    uint8_t blockSectors;
    uint32_t mask, values;
    void (*damage)(MemoryDevice&);
    const char* error;
  };
  // The first row offers 1 MiB to a 24 MiB volume. The second asks for blocks of 4 sectors, 2 KiB,
  // where the source has 1 KiB, and the third masks large files (0x8) off.
  const Case cases[] = {
      {"too small", ext3_, kFsExt3, kFsExt3, 1 << 11, 0, 0, 0, nullptr, "Resize impossible"},
      {"another block size", ext3_, kFsExt3, kFsExt3, 30 << 11, 4, 0, 0, nullptr, "Resize impossible"},
      {"large files off with a 5 GiB file", ext3_, kFsExt3, kFsExt3, 30 << 11, 0, 0x8, 0, nullptr,
       "Resize impossible"},
      // The check runs before the layout: its error, and nothing written.
      {"block bitmap disagrees", ext2_, kFsExt2, kFsExt2, 30 << 11, 0, 0, 0,
       [](MemoryDevice& dev) {
         // Group 0's block bitmap (2 KiB blocks, its block number first in the
         // descriptor table at block 1): mark a free block used.
         const uint8_t* table = dev.bytes().data() + 2048;
         // Descriptor fields are little-endian. Three bytes are enough here, as a 24 MiB volume
         // has only 12288 blocks of 2 KiB.
         const uint32_t bitmap = table[0] | table[1] << 8 | table[2] << 16;
         // Byte 100 and bit 4 stand for block 100 * 8 + 4 = 804 of the group. That block must be
         // free in the source volume; if it were in use, the OR would change nothing and the case
         // would lose its point.
         dev.bytes()[uint64_t{bitmap} * 2048 + 100] |= 0x10;
       },
       "Block bitmap corrupted"},
      {"damaged superblock", ext2_, kFsExt2, kFsExt2, 30 << 11, 0, 0, 0,
       [](MemoryDevice& dev) { dev.bytes()[1024 + 40] = 0xFF; }, "Invalid format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = Load(*c.source);
    // The damage goes into the loaded bytes, not into the image file, so later cases and tests
    // still find the shared volume intact.
    if (c.damage) c.damage(*src);
    PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, c.from);
    MemoryDevice dst(c.sectors);
    // A fresh pattern other than zero makes even a write of zeros visible in the comparison below.
    std::memset(dst.bytes().data(), 0x5A, dst.bytes().size());
    const std::vector<uint8_t> before = dst.bytes();
    PartitionInformation d = Record(&dst, 0, c.sectors, kFsNone);
    FormatParameters params = FormatParams(c.to);
    params.clusterSize = c.blockSectors;
    params.optionMask = c.mask;
    params.optionValues = c.values;
    uint8_t modified = 0;
    const ErrorEntry* error = CopyVolume(d, s, params, &modified);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->text, c.error);
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(dst.bytes() == before);
  }
  // A source of another kind.
  Ext2fsProcessor target;
  MemoryDevice dst(4096);
  target.Attach(&dst, 512, 0, 4096, nullptr, nullptr, 0);
  auto other = CreateFSProcessor(kFsNone);
  // The processor is called directly here, and it reports the refusal by throwing, whereas
  // CopyVolume answers an error entry. ADD_FAILURE is reached only if nothing was thrown.
  try {
    target.CalculateParameters(FormatParams(kFsExt2), other.get());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.entry()->text, "Resize impossible");
  }
}

TEST_F(Ext2Copy, ConversionsDropAndCreateTheJournal) {
  // ext3 -> ext2: inode 8 is emptied and the journal's blocks are free.
  {
    uint32_t freeBlocks[2] = {};
    // The order matters: ext2 comes last, so that copy.img still holds the ext2 copy when its
    // inode 8 is examined below. In `freeBlocks`, index 0 is the ext3 copy and index 1 the ext2
    // one.
    for (uint8_t to : {kFsExt3, kFsExt2}) {
      auto src = Load(*ext3_);
      PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, kFsExt3);
      MemoryDevice dst(24 << 11);
      PartitionInformation d = Record(&dst, 0, 24 << 11, kFsNone);
      uint8_t modified = 0;
      ASSERT_EQ(CopyVolume(d, s, FormatParams(to), &modified), nullptr);
      freeBlocks[to == kFsExt2] = ExpectGood(dst, d, *ext3_, to).freeBlocks;
    }
    // The same layout either way: the journal (1024 blocks and 5 indirect ones) is freed.
    EXPECT_EQ(freeBlocks[1], freeBlocks[0] + 1029);
    const std::string image = dir_->file("copy.img");
    EXPECT_NE(Debugfs(image, "stat <8>").find("Mode:  0000"), std::string::npos) << Debugfs(image, "stat <8>");
    EXPECT_EQ(E2fsck(image).output.find("journal"), std::string::npos);
  }
  // ext2 -> ext3: a new, empty journal in inode 8.
  {
    auto src = Load(*ext2_);
    PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, kFsExt2);
    MemoryDevice dst(24 << 11);
    PartitionInformation d = Record(&dst, 0, 24 << 11, kFsNone);
    uint8_t modified = 0;
    ASSERT_EQ(CopyVolume(d, s, FormatParams(kFsExt3), &modified), nullptr);
    const Dump dump = ExpectGood(dst, d, *ext2_, kFsExt3);
    EXPECT_EQ(dump.journalBlocks, 1024u);
    EXPECT_EQ(HeaderField(dump.header, "Journal inode:"), "8");
    // The superblock must also carry a backup of the journal inode's block pointers, from which
    // e2fsck can rebuild a damaged inode 8.
    EXPECT_EQ(HeaderField(dump.header, "Journal backup:"), "inode blocks");
  }
}

namespace {

using stvtest::u16;

RestoreOptions Options() { return stvtest::primary_restore_options(0x83); }

}  // namespace

TEST_F(Ext2Copy, RestoreWithResizeFromAnArchive) {
  struct Source {
    const std::string* image;
    uint32_t sectorSize;
  };
  // The second source pairs 2048-byte sectors with 4 KiB blocks, two sectors a block, so code that
  // takes a sector for 512 bytes fails there.
  for (const Source& source : {Source{ext3_, 512}, Source{ext3k4_, 2048}}) {
    SCOPED_TRACE(source.sectorSize);
    auto src = Load(*source.image, source.sectorSize);
    const uint32_t sectors = src->lastSector + 1;
    PartitionInformation record = Record(src.get(), 0, sectors, kFsExt3);
    // The counts in this checked record are the reference against which the restored copies are
    // measured at the end of the loop.
    ASSERT_EQ(CheckVolumeStrict(record), nullptr) << ErrorText(record.error);
    const std::string name = dir_->file("r" + std::to_string(source.sectorSize));
    {
      // FinishArchive completes the archive, and the end of the block destroys the builder before
      // the same name is opened for reading.
      auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(name).c_str(), u".vkz", nullptr, 0);
      ASSERT_NE(writer, nullptr);
      std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
      ASSERT_EQ(builder->AddPartition(record, Options(), nullptr), nullptr);
      ASSERT_EQ(builder->FinishArchive(), nullptr);
    }
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(name).c_str(), u".vkz", nullptr);
    ASSERT_NE(volumes, nullptr);
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes, nullptr));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->CheckPassword("", 0));

    // Sizes are given per MiB because the sector size varies: 2048 sectors of 512 bytes, or 512
    // sectors of 2048 bytes. The restored volume thus starts 1 MiB into the target in either case.
    const uint32_t perMiB = 1048576 / source.sectorSize;
    struct Case {
      const char* name;
      uint32_t sectors;
      bool minimal, newSerial;
    };
    for (const Case& c : {Case{"larger", 48 * perMiB, false, false}, Case{"smaller", 16 * perMiB, false, true},
                          Case{"smallest", sectors, true, false}}) {
      SCOPED_TRACE(c.name);
      MemoryDevice target(perMiB + c.sectors, source.sectorSize);
      PartitionInformation d = Record(&target, perMiB, c.sectors, kFsNone);
      FormatParameters params = FormatParams(kFsExt3);
      params.minimalSize = c.minimal;
      params.newSerial = c.newSerial;
      // One reader serves the three restores, so a restore must leave it fit for the next.
      const ErrorEntry* error = reader->RestorePartition(0, d, params);
      ASSERT_EQ(error, nullptr) << error->text;
      EXPECT_EQ(d.kind, kFsExt3);
      const Dump dump = ExpectGood(target, d, *source.image, kFsExt3);
      if (c.minimal) {
        EXPECT_EQ(dump.freeBlocks, 0u);
      }
      EXPECT_EQ(HeaderField(dump.header, "Filesystem UUID:") !=
                    HeaderField(DumpE2fs(*source.image, false).header, "Filesystem UUID:"),
                c.newSerial);
      PartitionInformation back = Record(&target, d.startSector, d.fsSectors, kFsExt3);
      ASSERT_EQ(CheckVolumeStrict(back), nullptr) << ErrorText(back.error);
      EXPECT_EQ(back.fileCount, record.fileCount);
      EXPECT_EQ(back.directoryCount, record.directoryCount);
      EXPECT_EQ(back.dataBytes, record.dataBytes);
      // Each of the two fields may change with the volume's size, but their difference must stay
      // that of the source: with 100 and 90 in `record`, a value of 200 in `back.module56`
      // requires 190 in `back.module64`.
      EXPECT_EQ(back.module64, back.module56 - (record.module56 - record.module64));
    }
  }
}

namespace {

// A 1 KiB-block ext2 volume made by mke2fs -d from `tree` with `files` small
// files spread over `folders` folders.
std::string MakeManyFiles(const stvtest::TempDir& dir, const std::string& name, uint32_t mib, uint32_t folders,
                          uint32_t files, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  const std::string tree = dir.file(name);
  for (uint32_t i = 0; i < files; ++i) {
    // Files are dealt out in turn: with 40 folders, number 45 becomes d5/45. Each file holds its
    // own number, so two files that changed places are told apart.
    const std::string folder = tree + "/d" + std::to_string(i % folders);
    fs::create_directories(folder);
    std::ofstream(folder + "/" + std::to_string(i)) << i;
  }
  const std::string image = dir.file(name + ".img");
  stvtest::make_image(image, uint64_t{mib} << 20);
  std::vector<std::string> argv = {"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", "-O",
                                   "none,sparse_super,filetype,large_file", "-b", "1024"};
  // The caller's options go in before the tree and the image, which ends the command line as the
  // device to format.
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-d", tree, image});
  stvtest::run_checked(argv);
  return image;
}

// Removes the files whose number is not a multiple of `keep`, from the volume
// and from its tree, leaving used inodes scattered over the inode tables.
void Thin(const std::string& image, const std::string& tree, uint32_t folders, uint32_t files, uint32_t keep) {
  // The request file lies beside the tree, not in it, so that the later diff does not see it.
  // `folders` and `files` must be the values given to MakeManyFiles, or the paths computed here
  // name other files than the volume has.
  const std::string requests = tree + ".rm";
  std::ofstream list(requests);
  for (uint32_t i = 0; i < files; ++i) {
    // With 400 files and `keep` 8, the 50 files 0, 8, ... 392 remain. Emptied folders are kept on
    // both sides, so they still use inodes.
    if (i % keep == 0) continue;
    const std::string path = "d" + std::to_string(i % folders) + "/" + std::to_string(i);
    list << "rm /" << path << "\n";
    std::filesystem::remove(tree + "/" + path);
  }
  // Closing flushes the list; debugfs could otherwise read an incomplete one.
  list.close();
  stvtest::run_checked({"debugfs", "-w", "-f", requests, image});
}

}  // namespace

TEST_F(Ext2Copy, InodeOverflowAndTheInodeTableCap) {
  // Groups of 2048 blocks split the 24 MiB volume into 12 groups, which gives the folders' inodes
  // many tables to spread over.
  const std::string spread = MakeManyFiles(*dir_, "spread", 24, 40, 400, {"-g", "2048"});
  Thin(spread, dir_->file("spread"), 40, 400, 8);
  struct Case {
    const char* name;
    std::string image;
    uint32_t bytesPerInode;
    bool minimal;
    uint32_t minGroups;
  };
  const Case cases[] = {
      // Folders spread their inodes over the groups; few inodes per group in
      // the copy put some past its inode count, into free slots.
      {"overflow", spread, 1 << 20, false, 1},
      // 9000 inodes need more than one group's largest inode table.
      {"cap", MakeManyFiles(*dir_, "many", 24, 30, 9000, {"-N", "9100"}), 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = Load(c.image);
    PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, kFsExt2);
    MemoryDevice dst(24 << 11);
    PartitionInformation d = Record(&dst, 0, 24 << 11, kFsNone);
    FormatParameters params = FormatParams(kFsExt2);
    // At 1 MiB per inode, the ratio alone would grant 24 MiB just 24 inodes, while the 40 folders
    // and 50 files left in the thinned volume need 90. The copy must therefore make room for
    // inodes beyond the ratio.
    params.module12 = c.bytesPerInode;
    params.minimalSize = c.minimal;
    uint8_t modified = 0;
    const ErrorEntry* error = CopyVolume(d, s, params, &modified);
    ASSERT_EQ(error, nullptr) << error->text;
    const std::string copy = dir_->file("copy.img");
    Save(dst, copy, 0, uint64_t{d.fsSectors} * 512);
    const Fsck fsck = E2fsck(copy);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    const Dump dump = DumpE2fs(copy, false);
    const Dump before = DumpE2fs(c.image, false);
    EXPECT_EQ(dump.inodeCount - dump.freeInodes, before.inodeCount - before.freeInodes);
    // The group count is rounded up, as the last group may be short: 24576 blocks from block 1 in
    // groups of 8192 give (24575 + 8191) / 8192 = 3. A one-block inode bitmap of 1 KiB covers 8192
    // inodes, so 9000 files cannot fit in one group.
    EXPECT_GE((dump.blockCount - dump.firstDataBlock + dump.blocksPerGroup - 1) / dump.blocksPerGroup, c.minGroups);
    const std::string out = dir_->file("rdump");
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    stvtest::run({"debugfs", "-R", "rdump / " + out, copy});
    const stvtest::RunResult diff =
        stvtest::run({"diff", "-r", "-x", "lost+found", dir_->file(c.name == std::string("cap") ? "many" : "spread"), out});
    EXPECT_TRUE(diff.ok()) << diff.output().substr(0, 2000);
  }
}

namespace {

// Sets the cancel byte once `after` writes have reached the device.
class CancellingDevice : public ForwardingDevice {
 public:
  CancellingDevice(simpledisk& target, CancelByte& cancel, uint32_t after)
      : ForwardingDevice(target), cancel_(cancel), after_(after) {}
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count, uint32_t& done) override {
    // The short-circuit keeps reads out of the count. The equality holds once, at write number
    // `after`, and the flag is set before that write is passed on, so the write itself still
    // reaches the target. The cancel byte is held by reference and must outlive the device.
    if (op == kTransferWrite && ++writes_ == after_) cancel_.store(1);
    return ForwardingDevice::Transfer(op, startSector, buffer, count, done);
  }

 private:
  CancelByte& cancel_;
  uint32_t after_, writes_ = 0;
};

}  // namespace

TEST_F(Ext2Copy, CancelledCopyToAnotherDiskLeavesTheSource) {
  auto src = Load(*ext3_);
  const std::vector<uint8_t> before = src->bytes();
  CancelByte cancel{0};
  PartitionInformation s = Record(src.get(), 0, src->lastSector + 1, kFsExt3);
  // Source and destination records share one cancel byte, so the request is seen whichever of them
  // the copy looks at.
  s.cancelFlag = &cancel;
  MemoryDevice disk(30 << 11);
  CancellingDevice dst(disk, cancel, 5);
  // The record must name the wrapper, not `disk`; writes sent straight to `disk` would not be
  // counted and the cancel would not come.
  PartitionInformation d = Record(&dst, 0, 30 << 11, kFsNone);
  d.cancelFlag = &cancel;
  uint8_t modified = 0;
  const ErrorEntry* error = CopyVolume(d, s, FormatParams(kFsExt3), &modified);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error, &ErrCanceled);
  // The cancel comes with the fifth write, when earlier ones have already changed the target, so
  // the copy has to report the modification along with the error.
  EXPECT_EQ(modified, 1);
  EXPECT_TRUE(src->bytes() == before);
}

TEST_F(Ext2Copy, DamagedArchiveDuringRestoreWithResize) {
  auto src = Load(*ext3_);
  PartitionInformation record = Record(src.get(), 0, src->lastSector + 1, kFsExt3);
  ASSERT_EQ(CheckVolumeStrict(record), nullptr) << ErrorText(record.error);
  const std::string name = dir_->file("damaged");
  {
    auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(name).c_str(), u".vkz", nullptr, 0);
    ASSERT_NE(writer, nullptr);
    std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
    ASSERT_EQ(builder->AddPartition(record, Options(), nullptr), nullptr);
    ASSERT_EQ(builder->FinishArchive(), nullptr);
  }
  // A byte in the middle of the stored blocks.
  {
    std::fstream archive(name + ".vkz", std::ios::in | std::ios::out | std::ios::binary);
    archive.seekg(0, std::ios::end);
    const std::streamoff middle = archive.tellg() / 2;
    archive.seekg(middle);
    char byte = 0;
    archive.read(&byte, 1);
    // A file stream needs a seek between reading and writing, and the read has moved the position
    // on by one. XOR with a non-zero value then changes the byte whatever it was.
    archive.seekp(middle);
    byte = static_cast<char>(byte ^ 0x5A);
    archive.write(&byte, 1);
  }
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(name).c_str(), u".vkz", nullptr);
  ASSERT_NE(volumes, nullptr);
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes, nullptr));
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->CheckPassword("", 0));
  MemoryDevice target(30 << 11);
  PartitionInformation d = Record(&target, 0, 30 << 11, kFsNone);
  const ErrorEntry* error = reader->RestorePartition(0, d, FormatParams(kFsExt3));
  ASSERT_NE(error, nullptr);
  // Which error is reported depends on what the middle byte belongs to, so the test asks only for
  // a failure that is not the internal error. Opening the archive and checking the password must
  // still succeed, so the damage has to be noticed during the restore.
  EXPECT_NE(error->code, ErrInternal.code) << error->text;
}
