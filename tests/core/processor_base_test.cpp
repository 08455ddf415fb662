// processor_base_test.cpp --- FSProcessor attach, bounded sector I/O, cancel, record load and save
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "generic/fs.h"
#include "generic/partition_info.h"
#include "tests/support/thrown_error.h"

namespace volcore {
namespace {

// The smallest concrete processor: the base's services only.
struct Plain : FSProcessor {
  uint8_t GetType() const override { return 5; }
  void Open() override {}
  void Check(bool, bool, const PartitionInformation*) override {}
  void CalculateParameters(const FormatParameters&, FSProcessor*) override {}
  void CopyFrom(FSProcessor&) override {}
  void Format() override {}
  void CopyUsedSectors(FSProcessor&) override {}
};

TEST(ProcessorAttach, SectorSizeRules) {
  MemoryDevice disk(100);
  Plain p;
  // With no device to ask, a size of 0 cannot be resolved.
  EXPECT_EQ(stvtest::thrown_entry([&] { p.Attach(nullptr, 0, 0, 10, nullptr, nullptr, 0); }), &ErrNoSectorSize);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.Attach(&disk, 1024, 0, 10, nullptr, nullptr, 0); }),
            &ErrSectorSizeMismatch);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.Attach(nullptr, 512, 0, 10, nullptr, nullptr, 0); }), nullptr);
  // Size 0 with a device means taking the device's size, as the 512 below shows.
  EXPECT_EQ(stvtest::thrown_entry([&] { p.Attach(&disk, 0, 10, 20, nullptr, nullptr, 0); }), nullptr);
  EXPECT_EQ(p.sectorSize, 512u);
  EXPECT_EQ(p.partitionSectors, 20u);
  // Attach starts the file system at the full partition size; sectorCount can be lowered later, as
  // SaveThenLoadRoundTrips does.
  EXPECT_EQ(p.sectorCount, 20u);
  // cancelFlag points somewhere even when the caller gave none; cancelFlagGiven keeps what was
  // passed.
  EXPECT_NE(p.cancelFlag, nullptr);
  EXPECT_EQ(p.cancelFlagGiven, nullptr);
}

TEST(ProcessorIo, BoundsAreTheFileSystemSectors) {
  MemoryDevice disk(100);
  std::memset(disk.sector(10 + 17), 0xAB, 512);
  Plain p;
  p.Attach(&disk, 0, 10, 20, nullptr, nullptr, 0);
  std::vector<uint8_t> buf(3 * 512);
  // The limit is 20 sectors: 17+3 ends exactly there, 18+3 goes one past. 0xFFFFFFFF+2 would wrap
  // to 1 in 32 bits and look valid. An empty transfer is allowed at the end, 20, but not beyond
  // it, 21.
  struct Case {
    uint32_t first, count;
    bool ok;
  } cases[] = {{17, 3, true}, {18, 3, false}, {0, 20, true}, {0, 21, false},
               {0xFFFFFFFF, 2, false}, {20, 0, true}, {21, 0, false}};
  for (const Case& c : cases) {
    // The extra byte keeps the buffer non-empty when count is 0.
    std::vector<uint8_t> big(uint64_t{c.count} * 512 + 1);
    EXPECT_EQ(stvtest::thrown_entry([&] { p.ReadSectors(c.first, c.count, big.data()); }),
              c.ok ? nullptr : &ErrReadOutside)
        << c.first << "+" << c.count;
    // A write that succeeds puts back the data just read, so the 0xAB marker survives for the
    // check after the loop.
    EXPECT_EQ(stvtest::thrown_entry([&] { p.WriteSectors(c.first, c.count, big.data()); }),
              c.ok ? nullptr : &ErrWriteOutside)
        << c.first << "+" << c.count;
  }
  p.ReadSectors(17, 3, buf.data());
  EXPECT_EQ(buf[0], 0xAB);  // partition-relative: device sector 27
}

TEST(ProcessorIo, FailedTransfersBecomeReadAndWriteErrors) {
  MemoryDevice disk(100);
  FaultyDevice faulty(disk);
  // Counted on the device, so it is sector 5 of the partition: the read of 0 to 9 runs across it
  // and the write hits it alone.
  faulty.badSectors = {15};
  Plain p;
  p.Attach(&faulty, 0, 10, 20, nullptr, nullptr, 0);
  std::vector<uint8_t> buf(512 * 10);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.ReadSectors(0, 10, buf.data()); }), &ErrRead);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.WriteSectors(5, 1, buf.data()); }), &ErrWrite);
  EXPECT_EQ(p.sectorsWritten, 0u);
}

TEST(ProcessorIo, CancelIsSeenAfterTheTransfer) {
  MemoryDevice disk(100);
  // Set before the transfer, yet both sectors still reach the disk and are counted; the cancel is
  // raised afterwards. A caller that sees ErrCanceled must therefore allow for data already
  // written.
  CancelByte cancel{1};
  Plain p;
  p.Attach(&disk, 0, 0, 100, &cancel, nullptr, 0);
  std::vector<uint8_t> buf(2 * 512, 0x77);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.WriteSectors(4, 2, buf.data()); }), &ErrCanceled);
  EXPECT_EQ(p.sectorsWritten, 2u);
  EXPECT_EQ(disk.sector(5)[0], 0x77);
  // The caller's byte is still 1, but the processor no longer looks at it.
  p.DetachCancelFlag();
  EXPECT_EQ(stvtest::thrown_entry([&] { p.WriteSectors(4, 2, buf.data()); }), nullptr);
}

TEST(ProcessorIo, TransferBlockRunsGroupsConsecutiveBlocks) {
  MemoryDevice disk(64);
  FaultyDevice counting(disk);
  Plain p;
  p.Attach(&counting, 0, 0, 64, nullptr, nullptr, 0);
  p.sectorsPerBlock = 2;
  const uint32_t blocks[] = {3, 4, 5, 9, 1, 2};
  std::vector<uint8_t> data(6 * 2 * 512);
  // A block is 2 * 512 = 1024 bytes, so its bytes hold its list position plus 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 1024 + 1);
  FSProcessor::TransferBlockRuns(p, kTransferWrite, blocks, 6, data.data());
  EXPECT_EQ(counting.writes, 3u);  // runs 3-5, 9, 1-2
  EXPECT_EQ(disk.sector(6)[0], 1);   // block 3 = list position 0
  EXPECT_EQ(disk.sector(18)[0], 4);  // block 9 = position 3
  EXPECT_EQ(disk.sector(2)[0], 5);   // block 1 = position 4
  std::vector<uint8_t> back(data.size());
  FSProcessor::TransferBlockRuns(p, kTransferRead, blocks, 6, back.data());
  EXPECT_EQ(back, data);
  // Block 40 begins at sector 80, past the 64 available.
  const uint32_t outside[] = {40};
  EXPECT_EQ(stvtest::thrown_entry([&] { FSProcessor::TransferBlockRuns(p, kTransferRead, outside, 1, back.data()); }),
            &ErrReadOutside);
}

// The geometry form: blocks of one processor's size moved through another
// whose own blocks are smaller (an imaging output): runs land at the
// geometry's sectors, one transfer per run.
TEST(ProcessorIo, TransferBlockRunsThroughAnotherProcessor) {
  MemoryDevice source(64), output(64);
  FaultyDevice counting(output);
  Plain volume, sink;
  volume.Attach(&source, 0, 0, 64, nullptr, nullptr, 0);
  // Blocks are measured with this processor, 4 sectors or 2048 bytes each, while the transfers go
  // through sink. Block 2 thus lands at output sector 8.
  volume.sectorsPerBlock = 4;
  sink.Attach(&counting, 0, 0, 64, nullptr, nullptr, 0);
  const uint32_t blocks[] = {2, 3, 7, 0};
  std::vector<uint8_t> data(4 * 4 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 2048 + 1);
  FSProcessor::TransferBlockRuns(volume, sink, kTransferWrite, blocks, 4, data.data());
  EXPECT_EQ(counting.writes, 3u);  // runs 2-3, 7, 0
  // Four blocks of 4 sectors, counted on the processor that did the transfer.
  EXPECT_EQ(sink.sectorsWritten, 16u);
  EXPECT_EQ(output.sector(8)[0], 1);   // block 2 = list position 0
  EXPECT_EQ(output.sector(15)[0], 2);  // last sector of block 3
  EXPECT_EQ(output.sector(28)[0], 3);  // block 7
  EXPECT_EQ(output.sector(0)[0], 4);   // block 0
  EXPECT_EQ(output.sector(16)[0], 0);  // block 4 untouched
  std::vector<uint8_t> back(data.size());
  FSProcessor::TransferBlockRuns(volume, sink, kTransferRead, blocks, 4, back.data());
  EXPECT_EQ(back, data);
  // Bounded by the target's sectors.
  const uint32_t outside[] = {16};
  EXPECT_EQ(stvtest::thrown_entry([&] { FSProcessor::TransferBlockRuns(volume, sink, kTransferWrite, outside, 1, data.data()); }),
            &ErrWriteOutside);
}

TEST(ProcessorDefaults, BufferLimitCanBeLoweredAndRestored) {
  // The limit is taken as given, with no rounding to whole sectors.
  FSProcessor::LimitMaxBufferSize(2 * 1024 + 8);
  EXPECT_EQ(FSProcessor::GetMaxBufferSize(), 2056u);
  // Zero restores the default. The limit is static, so a lowered value left behind would break
  // OptionalOperations, which expects 4194304.
  FSProcessor::LimitMaxBufferSize(0);
  EXPECT_EQ(FSProcessor::GetMaxBufferSize(), 4194304u);
}

TEST(ProcessorRecord, SaveThenLoadRoundTrips) {
  MemoryDevice disk(100);
  CancelByte cancel{0};
  Plain p;
  p.Attach(&disk, 0, 10, 80, &cancel, nullptr, 12);
  // Lowered below the partition's 80 so that the record's sectorCount and fsSectors can be told
  // apart.
  p.sectorCount = 70;
  p.blockCount = 35;
  p.sectorsPerBlock = 2;
  p.freeBlocks = 20;
  p.badBlocks = 3;
  p.fileCount = 4;
  // Needs more than 32 bits, so a truncated field would show.
  p.dataBytes = 1ull << 33;
  std::memcpy(p.label, "DATA", 4);
  PartitionInformation r;
  p.SavePartitionInfo(r);
  EXPECT_EQ(r.device, &disk);
  EXPECT_EQ(r.sectorCount, 80u);
  EXPECT_EQ(r.fsSectors, 70u);
  EXPECT_EQ(r.kind, 5);
  EXPECT_EQ(r.cancelFlag, &cancel);
  EXPECT_EQ(r.bootSectorAddress, 12u);
  EXPECT_EQ(std::memcmp(r.volumeId, p.volumeId, 16), 0);

  Plain q;
  // Attach sets sectorCount to 80 first; the load then replaces it with the 70 from the record.
  q.Attach(&disk, 0, 10, 80, nullptr, nullptr, 0);
  q.LoadPartitionInfo(r);
  EXPECT_EQ(q.sectorCount, 70u);
  EXPECT_EQ(q.dataBytes, 1ull << 33);
  EXPECT_EQ(std::memcmp(q.label, "DATA", 4), 0);
}

TEST(ProcessorRecord, LoadRefusesInconsistentCounts) {
  // A case changes a record that has just loaded without error, so the refusal is due to that
  // change. The base record sits on the limit, 7 free + 3 bad = 10 blocks; 8 + 3 exceeds it. With
  // 11 bad blocks an unsigned 10 - 11 would wrap, so that count has a case of its own.
  struct Case {
    const char* name;
    std::function<void(PartitionInformation&)> spoil;
  } cases[] = {
      {"no sector size", [](PartitionInformation& r) { r.sectorSize = 0; }},
      {"no sectors", [](PartitionInformation& r) { r.fsSectors = 0; }},
      {"no blocks", [](PartitionInformation& r) { r.blockCount = 0; }},
      {"bad above blocks", [](PartitionInformation& r) { r.badBlocks = 11; }},
      {"free above blocks minus bad", [](PartitionInformation& r) { r.freeBlocks = 8; r.badBlocks = 3; }},
      {"sector size unlike the device's", [](PartitionInformation& r) { r.sectorSize = 256; }},
      {"file system past the partition", [](PartitionInformation& r) { r.fsSectors = 101; }},
  };
  MemoryDevice disk(100);
  for (const Case& c : cases) {
    PartitionInformation r{};
    r.sectorSize = 512;
    r.fsSectors = 50;
    r.blockCount = 10;
    r.freeBlocks = 7;
    r.badBlocks = 3;
    Plain ok;
    ok.Attach(&disk, 0, 0, 100, nullptr, nullptr, 0);
    EXPECT_EQ(stvtest::thrown_entry([&] { ok.LoadPartitionInfo(r); }), nullptr);
    c.spoil(r);
    // A fresh processor, so nothing from the good load carries over.
    Plain p;
    p.Attach(&disk, 0, 0, 100, nullptr, nullptr, 0);
    EXPECT_EQ(stvtest::thrown_entry([&] { p.LoadPartitionInfo(r); }), &ErrBadPartitionInfo) << c.name;
  }
}

TEST(ProcessorDefaults, OptionalOperations) {
  // Calls the base's own versions on a processor that was never attached. Setting a label and
  // mapping a snapshot are refused, while FinishRestore passes without an error.
  Plain p;
  FormatParameters params{};
  NumberArray regions;
  Bitmap used;
  EXPECT_EQ(stvtest::thrown_entry([&] { p.SetVolumeLabel(params); }), &ErrSetLabel);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.GetSnapshotMap(regions, used); }), &ErrNoSnapshotMap);
  EXPECT_EQ(stvtest::thrown_entry([&] { p.FinishRestore(params); }), nullptr);
  uint32_t t = p.GetCreationTime();
  EXPECT_NE(t, 0u);
  // Repeated calls must agree on one value.
  EXPECT_EQ(p.GetCreationTime(), t);
  EXPECT_EQ(FSProcessor::GetMaxBufferSize(), 4194304u);
  Plain other;
  EXPECT_NE(std::memcmp(p.volumeId, other.volumeId, 16), 0);
}

}  // namespace
}  // namespace volcore
