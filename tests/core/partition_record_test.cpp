// partition_record_test.cpp --- stored forms of PartitionInformation and FormatParameters
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/command/query.h"
#include "generic/linux_record.h"
#include "generic/partition_info.h"
#include "library/endian.h"

namespace volcore {
namespace {

// Checks how records are stored as byte buffers: a record is filled in memory, saved, inspected at
// fixed little-endian offsets, then loaded back and compared as a whole. The offset checks pin the
// layout, while the round trip catches a field that save and load treat differently. The Linux
// counters take one more route, from LinuxScanCounters through the record to both the bytes and
// the query function.
TEST(PartitionRecord, FieldsSitAtTheirOffsets) {
  PartitionInformation r{};
  r.device = reinterpret_cast<simpledisk*>(0x1234);  // memory only: stored as 0
  r.sectorSize = 512;
  r.startSector = 63;
  r.sectorCount = 1000;
  r.bootSectorAddress = 70;
  r.kind = 5;
  r.detect = 1;
  r.fsSectors = 990;
  // Four different bytes, so a wrong byte order would show.
  r.blockCount = 0x11223344;
  r.module60 = 2;
  // Elements are four bytes wide: 196 + 5 * 4 = 216.
  r.module196[5] = 0xCAFE;  // NTFS $LogFile clusters at 216
  std::memcpy(r.label, "LABEL", 5);
  r.checked = 1;
  r.dataBytes = 0x0102030405060708ull;
  r.module224[1] = 1;  // NTFS old layout byte at 228
  r.module256 = 1;
  r.module260 = 7;
  std::vector<uint8_t> b(kPartitionRecordSize);
  SavePartitionRecord(r, b.data());
  EXPECT_EQ(le::get32(&b[0]), 0u);
  EXPECT_EQ(le::get32(&b[4]), 512u);
  EXPECT_EQ(le::get32(&b[8]), 63u);
  EXPECT_EQ(le::get32(&b[12]), 1000u);
  EXPECT_EQ(le::get32(&b[16]), 70u);
  EXPECT_EQ(b[24], 5);
  EXPECT_EQ(b[25], 1);
  EXPECT_EQ(le::get32(&b[32]), 990u);
  EXPECT_EQ(le::get32(&b[40]), 0x11223344u);
  EXPECT_EQ(b[60], 2);
  EXPECT_EQ(std::memcmp(&b[84], "LABEL", 5), 0);
  EXPECT_EQ(b[164], 1);
  EXPECT_EQ(le::get64(&b[168]), 0x0102030405060708ull);
  EXPECT_EQ(le::get32(&b[216]), 0xCAFEu);
  EXPECT_EQ(b[228], 1);
  EXPECT_EQ(b[256], 1);
  EXPECT_EQ(le::get32(&b[260]), 7u);

  PartitionInformation back;
  LoadPartitionRecord(b.data(), back);
  // The pointer is stored as 0, so it has to go from the original before the whole records can be
  // equal.
  r.device = nullptr;
  EXPECT_EQ(back, r);
}

// The Linux modules' shared counters reach the stored offsets and the engine
// queries that read them, whatever the module.
TEST(PartitionRecord, LinuxCountersSitAtTheirOffsetsAndQueries) {
  LinuxScanCounters c;
  // Distinct values, so two swapped counters cannot pass.
  c.extraLinks = 11, c.symlinkCount = 12, c.blockDeviceCount = 13, c.charDeviceCount = 14;
  c.socketCount = 15, c.fifoCount = 16, c.journalBlocks = 1024, c.minimumSectors = 4096;
  PartitionInformation r{};
  c.Save(r);
  std::vector<uint8_t> b(kPartitionRecordSize);
  SavePartitionRecord(r, b.data());
  struct Slot {
    size_t offset;
    uint8_t query;
    uint32_t value;
  };
  // Pairs a byte offset with the query that reads the same counter: symlinkCount, 12, is stored at
  // 200 and answered by query 127.
  const Slot slots[] = {{196, 188, 11}, {200, 127, 12}, {204, 128, 13}, {208, 209, 14},
                        {212, 156, 15}, {216, 185, 16}, {68, 205, 1024}, {220, 206, 4096}};
  for (const Slot& slot : slots) {
    EXPECT_EQ(le::get32(&b[slot.offset]), slot.value) << "offset " << slot.offset;
    uintptr_t answer = 0;
    // Stops on a refused query, since the answer would then mean nothing.
    ASSERT_TRUE(recordField(r, 1, slot.query, answer));
    EXPECT_EQ(answer, slot.value) << "query " << int(slot.query);
  }
  PartitionInformation back;
  LoadPartitionRecord(b.data(), back);
  LinuxScanCounters loaded;
  loaded.Load(back);
  EXPECT_EQ(loaded, c);
}

TEST(FormatRecord, FieldsSitAtTheirOffsets) {
  FormatParameters p{};
  p.kind = 6;
  p.clusterSize = 8;
  p.reservedSectors = 32;
  p.fatCount = 2;
  // Unequal bytes again reveal a swapped order.
  p.rootDirSectors = 0x0102;
  p.setLabel = 1;
  std::memcpy(p.label, "NEW", 3);
  p.hiddenBase = 63;
  p.keepBootSector = 1;
  std::vector<uint8_t> b(kFormatRecordSize);
  SaveFormatRecord(p, b.data());
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[1], 8);
  EXPECT_EQ(le::get16(&b[2]), 32);
  EXPECT_EQ(b[4], 2);
  EXPECT_EQ(le::get16(&b[6]), 0x0102);
  EXPECT_EQ(b[27], 1);
  EXPECT_EQ(std::memcmp(&b[28], "NEW", 3), 0);
  EXPECT_EQ(le::get32(&b[92]), 63u);
  EXPECT_EQ(b[96], 1);
  FormatParameters back;
  LoadFormatRecord(b.data(), back);
  EXPECT_EQ(back, p);
}

TEST(PartitionRecord, ZeroedRecordIsKindZeroAndUnchecked) {
  PartitionInformation r;
  // Fills the memory with ones first, so the zeros checked below must come from InitPartitionInfo.
  std::memset(&r, 0xFF, sizeof r);
  InitPartitionInfo(r);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.checked, 0);
  EXPECT_EQ(r.device, nullptr);
}

}  // namespace
}  // namespace volcore
