// ext2_image_test.cpp --- ext2/ext3 detection, check results, imaging, restore
// fix-up and label on volumes made by mke2fs
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "backup/archive/archive_records.h"
#include "backup/archive/record_store.h"
#include "engine/device/device_memory.h"
#include "ext2fs/ext2_processor.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "generic/linux_record.h"
#include "tests/ext2fs/ext2_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/sector_restore.h"

using namespace volcore;
using namespace exttest;

namespace {

using stvtest::RecordingDevice;

class Ext2Modules : public testing::Test {
 protected:
  void SetUp() override {
    RegisterNoFSProcessor();
    RegisterExt2fsProcessor();
    RegisterExt3fsProcessor();
  }
  void TearDown() override { FSProcessor::LimitMaxBufferSize(0); }
  stvtest::TempDir dir;
};

// ---- Detection ----

TEST_F(Ext2Modules, DetectionByFeatures) {
  struct Case {
    const char* name;
    VolumeSpec spec;
    const char* debianType;         // made with Debian's defaults for this type instead
    std::vector<std::string> args;  // extra mke2fs arguments
    uint8_t tryKind;                // 0: detection
    uint8_t kind;                   // detected kind
    const ErrorEntry* error;
  };
  const Case cases[] = {
      {"ext3 recipe", {"e3", true, 1024, 8}, nullptr, {}, 0, kFsExt3, nullptr},
      {"ext2 recipe", {"e2", false, 1024, 8}, nullptr, {}, 0, kFsExt2, nullptr},
      {"ext2 processor on ext3", {"e3b", true, 1024, 8}, nullptr, {}, kFsExt2, 0, &ErrInvalidFormat},
      {"ext3 processor on ext2", {"e2b", false, 4096, 8}, nullptr, {}, kFsExt3, 0, &ErrInvalidFormat},
      {"Debian default ext3", {"deb3", true, 0, 8}, "ext3", {}, 0, kFsExt3, &ErrUnsupportedFsVersion},
      {"Debian default ext4", {"deb4", true, 0, 8}, "ext4", {}, 0, kFsExt3, &ErrUnsupportedFsVersion},
      {"directory index", {"dx", false, 1024, 8}, nullptr, {"-O", "dir_index"}, 0, kFsExt2,
       &ErrUnsupportedFsVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image;
    if (c.debianType) {
      image = dir.file(std::string(c.spec.name) + ".img");
      stvtest::make_image(image, uint64_t{c.spec.megabytes} << 20);
      stvtest::run_checked({"mke2fs", "-q", "-F", "-t", c.debianType, image});
    } else {
      image = MakeVolume(dir.path(), c.spec, c.args);
    }
    auto dev = Load(image);
    PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, c.tryKind);
    const ErrorEntry* error = nullptr;
    uint8_t kind = 0;
    try {
      auto p = c.tryKind ? OpenFileSystem(rec, c.tryKind) : DetectFileSystem(rec, 0);
      kind = p->GetType();
    } catch (const ErrorInSuperblock& e) {
      error = e.entry();
      kind = e.kind;
    } catch (const Error& e) {
      error = e.entry();
    }
    EXPECT_EQ(ErrorText(error), std::string(ErrorText(c.error)));
    if (c.kind) {
      EXPECT_EQ(kind, c.kind);
    }
  }
}

// ---- Check, imaging, restore ----

struct Layout {
  VolumeSpec spec;
  uint32_t sectorSize;
};

class Ext2Volumes : public Ext2Modules, public testing::WithParamInterface<Layout> {};

// The stored sectors: dumpe2fs's used blocks without the superblock and
// descriptor copies of groups 1 and up (block 0 of a 1 KiB volume is outside
// every group and so counts as used).
std::set<uint32_t> ExpectedSectors(const Dump& d, uint32_t blockBytes, uint32_t sectorSize) {
  std::set<uint32_t> blocks = d.usedBlocks;
  for (auto [start, descriptors] : d.superblockCopies)
    for (uint32_t b = start; b <= start + descriptors; ++b) blocks.erase(b);
  std::set<uint32_t> sectors;
  const uint32_t perBlock = blockBytes / sectorSize;
  for (uint32_t b : blocks)
    for (uint32_t s = 0; s < perBlock; ++s) sectors.insert(b * perBlock + s);
  return sectors;
}

TEST_P(Ext2Volumes, CheckImageAndRestoreElsewhere) {
  const Layout& layout = GetParam();
  const VolumeSpec& spec = layout.spec;
  const std::string image = MakeVolume(dir.path(), spec);
  const Dump dump = DumpE2fs(image);
  auto dev = Load(image, layout.sectorSize);
  const uint32_t sectors = dev->lastSector + 1;
  const uint8_t kind = spec.ext3 ? kFsExt3 : kFsExt2;

  // Check: free counts as dumpe2fs recounts them, the tree's kinds of files.
  PartitionInformation rec = Record(dev.get(), 0, sectors, kind);
  ASSERT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);
  EXPECT_EQ(rec.kind, kind);
  EXPECT_EQ(rec.checked, 1);
  EXPECT_EQ(rec.freeBlocks, dump.freeBlocks);
  EXPECT_EQ(rec.module64, dump.freeInodes);
  EXPECT_EQ(rec.blockCount, dump.blockCount);
  EXPECT_EQ(rec.sectorsPerBlock, spec.blockSize / layout.sectorSize);
  EXPECT_EQ(rec.flags & 0xE, 0xEu);  // sparse superblocks, file types, large files
  EXPECT_EQ(rec.module224[2] & 0xFF, 1u) << "the 5 GiB file";
  EXPECT_EQ(rec.fileCount, kTreeCounts.files);
  EXPECT_EQ(rec.directoryCount, kTreeCounts.directories);
  LinuxScanCounters counters;
  counters.Load(rec);
  EXPECT_EQ(counters.extraLinks, kTreeCounts.extraLinks);
  EXPECT_EQ(counters.symlinkCount, kTreeCounts.symlinks);
  EXPECT_EQ(counters.blockDeviceCount, kTreeCounts.blockDevices);
  EXPECT_EQ(counters.charDeviceCount, kTreeCounts.charDevices);
  EXPECT_EQ(counters.socketCount, kTreeCounts.sockets);
  EXPECT_EQ(counters.fifoCount, kTreeCounts.fifos);
  EXPECT_EQ(counters.journalBlocks, spec.ext3 ? 1024u : 0u);
  EXPECT_GT(counters.minimumSectors, 0u);
  EXPECT_LE(counters.minimumSectors, sectors);
  EXPECT_EQ(rec.dataBytes, (uint64_t{5} << 30) + 20 + 300000 + 6) << "sizes, the hard-linked file once";

  // The record survives the archive's record tables.
  StoreBuilder builder;
  WritePartitionRecord(rec, builder);
  std::vector<uint8_t> packed(builder.PackedSize());
  builder.Pack(packed.data());
  StoreReader reader(packed.data(), packed.size());
  PartitionInformation stored;
  ReadPartitionRecord(stored, reader);
  PartitionInformation expected = rec;
  expected.device = nullptr;
  expected.cancelFlag = nullptr;
  expected.error = nullptr;
  EXPECT_TRUE(stored == expected);

  // Imaging stores exactly the used blocks; a two-block buffer stores the same.
  RecordingDevice out(sectors, layout.sectorSize);
  BackupVolume(rec, &out, nullptr);
  EXPECT_EQ(out.written, ExpectedSectors(dump, spec.blockSize, layout.sectorSize));
  for (uint32_t s : out.written)
    ASSERT_EQ(0, std::memcmp(out.sector(s), dev->sector(s), layout.sectorSize)) << "sector " << s;
  FSProcessor::LimitMaxBufferSize(2 * (spec.blockSize + 4));
  RecordingDevice small(sectors, layout.sectorSize);
  BackupVolume(rec, &small, nullptr);
  FSProcessor::LimitMaxBufferSize(0);
  EXPECT_EQ(small.written, out.written);
  EXPECT_TRUE(small.bytes() == out.bytes());

  // A sector restore to another offset, then the fix-up: clean, also from the
  // copies of groups 1 and 3, and the tree is the same.
  const uint32_t start = 4096 * 512 / layout.sectorSize;
  auto target = stvtest::restore_stored_at(out, stored, start, kind);
  const std::string restored = dir.file("restored.img");
  Save(*target, restored, uint64_t{start} * layout.sectorSize);
  Fsck fsck = E2fsck(restored);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  for (uint32_t group : {1u, 3u}) {
    const std::string copy = std::to_string(dump.firstDataBlock + group * dump.blocksPerGroup);
    Fsck backup = E2fsck(restored, {"-b", copy, "-B", std::to_string(spec.blockSize)});
    EXPECT_TRUE(backup.clean) << "group " << group << "\n" << backup.output;
  }
  EXPECT_EQ(CompareTree(image, restored, dir.file("dump")), "");
}

const Layout kLayouts[] = {
    {{"ext2_1k", false, 1024, 24}, 512},
    {{"ext3_1k", true, 1024, 24}, 512},
    {{"ext3_2k", true, 2048, 24}, 512},
    {{"ext2_4k", false, 4096, 24}, 512},
    {{"ext3_4k_2048", true, 4096, 24}, 2048},
    {{"ext2_2k_2048", false, 2048, 24}, 2048},
};
INSTANTIATE_TEST_SUITE_P(Layouts, Ext2Volumes, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.spec.name); });

// A check with the stored record of an earlier full check (as a restore with
// resize runs it) rebuilds the same block and inode maps, reading only the
// inode-table blocks of used inodes, and takes the counts from the record;
// the quick check looks at the descriptors only.
TEST_F(Ext2Modules, CachedAndQuickChecks) {
  const std::string image = MakeVolume(dir.path(), {"cached", true, 1024, 24});
  auto dev = Load(image);
  const uint32_t sectors = dev->lastSector + 1;
  Ext3fsProcessor full;
  full.Attach(dev.get(), 0, 0, sectors, nullptr, nullptr, 0);
  full.Open();
  full.Check(false, false, nullptr);
  PartitionInformation record;
  full.SavePartitionInfo(record);

  struct Counting : stvtest::RecordingDevice {
    using RecordingDevice::RecordingDevice;
    bool Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) override {
      if (op == kTransferRead) sectorsRead += count;
      return RecordingDevice::Transfer(op, start, buffer, count, done);
    }
    uint64_t sectorsRead = 0;
  } counting(std::vector<uint8_t>(dev->bytes()));
  Ext3fsProcessor cached;
  cached.Attach(&counting, 0, 0, sectors, nullptr, nullptr, 0);
  cached.Open();
  record.freeBlocks = full.freeBlocks - 1;  // taken from the record, not recounted
  cached.Check(false, true, &record);
  EXPECT_TRUE(cached.usedBlocks.Count() == full.usedBlocks.Count() &&
              std::memcmp(cached.usedBlocks.Words(), full.usedBlocks.Words(), full.usedBlocks.ByteSize()) == 0);
  EXPECT_TRUE(std::memcmp(cached.rewriteBlocks.Words(), full.rewriteBlocks.Words(),
                          full.rewriteBlocks.ByteSize()) == 0);
  EXPECT_TRUE(std::memcmp(cached.usedInodes.Words(), full.usedInodes.Words(), full.usedInodes.ByteSize()) == 0);
  EXPECT_EQ(cached.freeBlocks, full.freeBlocks - 1);
  EXPECT_EQ(cached.minBlockCount, full.minBlockCount);
  EXPECT_EQ(cached.counters.journalBlocks, 1024u);
  // Fewer sectors than the inode tables alone hold: only the table blocks of
  // used inodes (all in group 0) were read.
  const uint64_t allTables = uint64_t{full.inodeTableBlocks} * full.groupCount * 2;
  EXPECT_LT(counting.sectorsRead, allTables);

  // A broken inode passes the quick check and stops the full one.
  stvtest::run_checked({"debugfs", "-w", "-R", "sif /a/file.txt mode 0x3000", image});
  auto broken = Load(image);
  for (bool quick : {true, false}) {
    Ext3fsProcessor p;
    p.Attach(broken.get(), 0, 0, sectors, nullptr, nullptr, 0);
    p.Open();
    const ErrorEntry* error = nullptr;
    try {
      p.Check(quick, false, nullptr);
    } catch (const Error& e) {
      error = e.entry();
    }
    EXPECT_EQ(error, quick ? nullptr : &ErrInodeCorrupted);
  }
}

// ---- Label ----

TEST_F(Ext2Modules, LabelIsWrittenCutAndOnlyWhenAsked) {
  struct Case {
    const char* name;
    uint32_t sectorSize;
    bool setLabel;
    const char* label;
    const char* expected;  // what e2label reads afterwards
  };
  const Case cases[] = {
      {"short", 512, true, "DATA", "DATA"},
      {"cut to 16 bytes", 512, true, "A-LABEL-LONGER-THAN-SIXTEEN", "A-LABEL-LONGER-T"},
      {"2048-byte sectors", 2048, true, "BIG-SECTORS", "BIG-SECTORS"},
      {"not asked", 512, false, "IGNORED", "OLD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = MakeVolume(dir.path(), {"label", true, 4096, 8}, {"-L", "OLD"});
    auto dev = Load(image, c.sectorSize);
    const std::vector<uint8_t> before = dev->bytes();
    PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, kFsExt3);
    FormatParameters params;
    InitFormatParams(params);
    params.kind = kFsExt3;
    params.setLabel = c.setLabel;
    std::strncpy(reinterpret_cast<char*>(params.label), c.label, sizeof params.label);
    uint8_t modified = 0;
    ASSERT_EQ(SetVolumeLabelOp(rec, params, &modified), nullptr);
    // Only the superblock's volume name changed.
    for (size_t i = 0; i < before.size(); ++i) {
      if (i >= 1024 + 120 && i < 1024 + 136) continue;
      ASSERT_EQ(dev->bytes()[i], before[i]) << "byte " << i;
    }
    Save(*dev, image);
    EXPECT_EQ(stvtest::run_checked({"e2label", image}).out, std::string(c.expected) + "\n");
    const std::string blkid = stvtest::run({"blkid", "-p", "-s", "LABEL", "-o", "value", image}).out;
    EXPECT_EQ(blkid, std::string(c.expected) + "\n");
    EXPECT_TRUE(E2fsck(image).clean);
  }
}

}  // namespace
