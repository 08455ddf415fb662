// fs_none_test.cpp --- the no-file-system processor: copies, moves, conversions, format, fix-ups
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/support/thrown_error.h"

namespace volcore {
namespace {

// Fills sectors [start, start+count) with a pattern that names each byte's
// place relative to `start`, so moved data can be recognised.
void Pattern(MemoryDevice& d, uint32_t start, uint32_t count) {
  // i * 7 alone repeats every 256 bytes and would make sectors alike; i / 509 shifts it, so byte
  // 512, the first of the next 512-byte sector, is 1 where byte 0 is 0. Indexing past one sector
  // relies on the device's memory being contiguous.
  for (uint64_t i = 0; i < uint64_t{count} * d.sectorSize; ++i)
    d.sector(start)[i] = static_cast<uint8_t>((i * 7 + i / 509) & 0xFF);
}

// Takes a length in bytes, not sectors, so a copy whose last sector is padded can be checked just
// up to the end of the data.
bool HasPattern(MemoryDevice& d, uint32_t start, uint64_t bytes, uint32_t skip = 0) {
  for (uint64_t i = skip; i < bytes; ++i)
    if (d.sector(start)[i] != static_cast<uint8_t>((i * 7 + i / 509) & 0xFF)) return false;
  return true;
}

// A minimal FAT-style boot sector: jump, geometry fields, signature.
void PutBootSector(uint8_t* s, uint16_t perTrack, uint16_t heads, uint32_t hidden) {
  s[0] = 0xEB;
  le::put16(s + 24, perTrack);
  le::put16(s + 26, heads);
  le::put32(s + 28, hidden);
  le::put16(s + 510, 0xAA55);
}

// Makes a source that is ready to read: Attach sets the range, then Open runs on it. Targets of
// CopyFrom are attached instead and get their size from CalculateParameters, which is given the
// source.
std::unique_ptr<NoFSProcessor> Attached(simpledisk& d, uint32_t start, uint32_t count,
                                        CancelByte* cancel = nullptr) {
  auto p = std::make_unique<NoFSProcessor>();
  p->Attach(&d, 0, start, count, cancel, nullptr, 0);
  p->Open();
  return p;
}

TEST(NoFS, FinishRestoreRewritesGeometryUnlessKept) {
  for (bool keep : {false, true}) {
    MemoryDevice disk(400);
    PutBootSector(disk.sector(200), 32, 64, 63);
    auto p = std::make_unique<NoFSProcessor>();
    p->Attach(&disk, 0, 200, 100, nullptr, nullptr, 0);
    PartitionInformation r{};
    r.sectorSize = 512;
    r.sectorCount = 100;
    r.kind = kFsFat16;
    // Takes size and kind from the record; the FAT16 kind is what turns on fixBootSector.
    p->LoadPartitionInfo(r);
    FormatParameters params{};
    params.hiddenBase = 0;
    params.keepBootSector = keep;
    p->FinishRestore(params);
    const uint8_t* s = disk.sector(200);
    // Without keepBootSector the fields take the device's geometry of 63 sectors and 16 heads, and
    // hidden sectors become start minus hiddenBase, 200 - 0 = 200. With it, the stored 32, 64 and
    // 63 stay.
    EXPECT_EQ(le::get16(s + 24), keep ? 32 : 63) << keep;
    EXPECT_EQ(le::get16(s + 26), keep ? 64 : 16) << keep;
    EXPECT_EQ(le::get32(s + 28), keep ? 63u : 200u) << keep;
  }
}

TEST(NoFS, LoadNeedsSizeAndSectorSize) {
  MemoryDevice disk(10);
  NoFSProcessor p;
  p.Attach(&disk, 0, 0, 10, nullptr, nullptr, 0);
  PartitionInformation r{};
  r.sectorSize = 512;
  // sectorCount is still 0 here, and the 10 sectors given to Attach don't stand in for it.
  EXPECT_EQ(stvtest::thrown_entry([&] { p.LoadPartitionInfo(r); }), &ErrNoFsBadPartitionInfo);
  EXPECT_STREQ(ErrNoFsBadPartitionInfo.text,
               "Internal error: invalid partition information in fsnone\\fs_none");
  for (uint8_t kind : {0, 1, 4, 5, 6, 7}) {
    // A new processor for each kind, so fixBootSector can't be left over from the kind before.
    NoFSProcessor q;
    q.Attach(&disk, 0, 0, 10, nullptr, nullptr, 0);
    r.sectorCount = 10;
    r.kind = kind;
    q.LoadPartitionInfo(r);
    EXPECT_EQ(q.fixBootSector, kind >= 4 && kind <= 6) << int(kind);
    EXPECT_EQ(q.blockCount, 10u);
  }
}

TEST(NoFS, SectorSizeConversionLimits) {
  // The data must fit after conversion, and one sector size must be a multiple of the other. 4097
  // sectors of 512 bytes make 1024.25 of 2048, rounded up to 1025; 768 to 2048 fails although
  // there is ample room.
  struct Case {
    uint32_t srcSize, srcCount, dstSize, dstCount;
    const ErrorEntry* error;
    uint32_t newCount;
  } cases[] = {
      {512, 4096, 2048, 1024, nullptr, 1024},
      {512, 4097, 2048, 1025, nullptr, 1025},  // last 2048-byte sector padded
      {512, 4096, 2048, 1023, &ErrResizeImpossible, 0},
      {768, 100, 2048, 1000, &ErrResizeImpossible, 0},  // not a multiple
      {2048, 100, 512, 400, nullptr, 400},
      {2048, 100, 512, 399, &ErrResizeImpossible, 0},
      {2048, 100, 768, 1000, &ErrResizeImpossible, 0},
      {512, 100, 512, 100, nullptr, 100},
  };
  for (const Case& c : cases) {
    MemoryDevice src(c.srcCount, c.srcSize), dst(c.dstCount, c.dstSize);
    auto p = Attached(src, 0, c.srcCount);
    NoFSProcessor q;
    q.Attach(&dst, 0, 0, c.dstCount, nullptr, nullptr, 0);
    FormatParameters params{};
    EXPECT_EQ(stvtest::thrown_entry([&] { q.CalculateParameters(params, p.get()); }), c.error)
        << c.srcSize << "x" << c.srcCount << " -> " << c.dstSize << "x" << c.dstCount;
    if (!c.error) {
      EXPECT_EQ(q.sectorCount, c.newCount);
    }
  }
  MemoryDevice d(10);
  NoFSProcessor q;
  q.Attach(&d, 0, 0, 10, nullptr, nullptr, 0);
  FormatParameters clusters{};
  clusters.clusterSize = 2;
  EXPECT_EQ(stvtest::thrown_entry([&] { q.CalculateParameters(clusters, nullptr); }), &ErrFormatImpossible);
}

TEST(NoFS, ConvertedCopiesKeepTheBytes) {
  // 20001 sectors of 512 bytes need 5001 of 2048; the last one holds 512 bytes of data and 1536 of
  // padding.
  struct Case {
    uint32_t srcSize, srcCount, dstSize;
  } cases[] = {{512, 20001, 2048}, {2048, 3000, 512}, {512, 9000, 512}};
  for (const Case& c : cases) {
    MemoryDevice src(c.srcCount + 10, c.srcSize);
    Pattern(src, 10, c.srcCount);
    uint64_t bytes = uint64_t{c.srcCount} * c.srcSize;
    uint32_t dstCount = static_cast<uint32_t>((bytes + c.dstSize - 1) / c.dstSize);
    MemoryDevice dst(dstCount + 5, c.dstSize);
    // Filled with 0xEE so that zeros found after the data must come from the copy.
    std::memset(dst.sector(5), 0xEE, uint64_t{dstCount} * c.dstSize);
    auto p = Attached(src, 10, c.srcCount);
    NoFSProcessor q;
    q.Attach(&dst, 0, 5, dstCount, nullptr, nullptr, 0);
    q.CalculateParameters(FormatParameters{}, p.get());
    q.CopyFrom(*p);
    EXPECT_TRUE(HasPattern(dst, 5, bytes)) << c.srcSize << " -> " << c.dstSize;
    // Padding of a partial last sector is zeros.
    for (uint64_t i = bytes; i < uint64_t{dstCount} * c.dstSize; ++i)
      ASSERT_EQ(dst.sector(5)[i], 0) << i;
  }
}

// Moves on one disk, both directions, overlapping by more and less than a
// chunk (8192 sectors).
TEST(NoFS, MovesOnOneDisk) {
  // An upward move must not write its first chunk first: from 100 to 5000, sectors 100 to 8291
  // would land on 5000 to 13191 and destroy source sectors from 8292 on before they are read. A
  // downward move has the opposite danger.
  struct Case {
    uint32_t from, to, count;
  } cases[] = {{100, 150, 1000}, {100, 5000, 20000}, {5000, 100, 20000}, {100, 30000, 2000}};
  for (const Case& c : cases) {
    MemoryDevice disk(60000);
    Pattern(disk, c.from, c.count);
    auto p = Attached(disk, c.from, c.count);
    NoFSProcessor q;
    q.Attach(&disk, 0, c.to, c.count, nullptr, nullptr, 0);
    q.CalculateParameters(FormatParameters{}, p.get());
    q.CopyFrom(*p);
    EXPECT_TRUE(HasPattern(disk, c.to, uint64_t{c.count} * 512)) << c.from << " -> " << c.to;
    EXPECT_EQ(q.sectorsWritten, c.count);
  }
}

TEST(NoFS, CopyPatchesTheBootSectorAndFollowsAFurtherBootRecord) {
  MemoryDevice disk(3000);
  PutBootSector(disk.sector(100), 32, 64, 100);
  PutBootSector(disk.sector(106), 32, 64, 100);  // e.g. a FAT32 backup boot sector
  auto p = std::make_unique<NoFSProcessor>();
  // The last argument is the absolute address of a further boot record, 6 sectors into the
  // partition.
  p->Attach(&disk, 0, 100, 500, nullptr, nullptr, 106);
  PartitionInformation r{};
  r.sectorSize = 512;
  r.sectorCount = 500;
  r.kind = kFsFat32;
  p->LoadPartitionInfo(r);
  NoFSProcessor q;
  q.Attach(&disk, 0, 2000, 600, nullptr, nullptr, 0);
  q.CalculateParameters(FormatParameters{}, p.get());
  q.CopyFrom(*p);
  EXPECT_EQ(le::get32(disk.sector(2000) + 28), 2000u);
  EXPECT_EQ(le::get16(disk.sector(2000) + 24), 63);
  // The record keeps its distance from the start, 2000 + (106 - 100) = 2006, while its hidden
  // sectors field gets the partition start, 2000, not its own address.
  EXPECT_EQ(q.bootSectorAddress, 2006u);
  EXPECT_EQ(le::get32(disk.sector(2006) + 28), 2000u);
  EXPECT_EQ(le::get32(disk.sector(106) + 28), 100u);  // the source is untouched

  // A further record that is not a boot sector is forgotten, not patched.
  std::memset(disk.sector(106), 0x11, 512);
  NoFSProcessor again;
  again.Attach(&disk, 0, 1000, 600, nullptr, nullptr, 0);
  again.CalculateParameters(FormatParameters{}, p.get());
  again.CopyFrom(*p);
  EXPECT_EQ(again.bootSectorAddress, 0u);
  // Still copied as plain data: only the patch is left out.
  EXPECT_EQ(disk.sector(1006)[28], 0x11);
}

TEST(NoFS, NoBootSectorPatchWithoutASignature) {
  MemoryDevice disk(1000);
  Pattern(disk, 0, 100);
  auto p = Attached(disk, 0, 100);
  // The pattern puts 0xF3 and 0xFA in bytes 510 and 511, not the 0x55 and 0xAA of the signature,
  // so the flag alone must not lead to a patch.
  p->fixBootSector = 1;  // claimed FAT, but sector 0 is data
  NoFSProcessor q;
  q.Attach(&disk, 0, 500, 100, nullptr, nullptr, 0);
  q.CalculateParameters(FormatParameters{}, p.get());
  q.CopyFrom(*p);
  EXPECT_TRUE(HasPattern(disk, 500, 100 * 512));
}

TEST(NoFS, FormatZeroesTheStartAndTheLastSector) {
  // Up to 136 sectors, a single write clears the whole partition. From 137 on, the 136 leading
  // sectors and the last one are cleared by two writes, and whatever lies between is left alone.
  struct Case {
    uint32_t count;
    uint32_t writes;
  } cases[] = {{100, 1}, {136, 1}, {137, 2}, {1000, 2}};
  for (const Case& c : cases) {
    MemoryDevice mem(c.count + 2);
    std::memset(mem.bytes().data(), 0xEE, mem.bytes().size());
    FaultyDevice counting(mem);
    NoFSProcessor p;
    p.Attach(&counting, 0, 1, c.count, nullptr, nullptr, 0);
    p.CalculateParameters(FormatParameters{}, nullptr);
    p.Format();
    EXPECT_EQ(counting.writes, c.writes) << c.count;
    uint32_t zeroed = std::min(c.count, 136u);
    // Sectors 0 and count + 1 lie outside the partition and must keep 0xEE.
    for (uint32_t s = 0; s < c.count + 2; ++s) {
      bool zero = (s >= 1 && s < 1 + zeroed) || (s == c.count && c.count > 136);
      EXPECT_EQ(mem.sector(s)[100], zero ? 0 : 0xEE) << c.count << " sector " << s;
    }
  }
}

TEST(NoFS, MinimalLayoutAndSnapshotMap) {
  MemoryDevice disk(50);
  NoFSProcessor p;
  p.Attach(&disk, 0, 10, 40, nullptr, nullptr, 0);
  FormatParameters params{};
  params.minimalSize = 1;
  params.hiddenBase = 4;
  p.CalculateParameters(params, nullptr);
  EXPECT_EQ(p.sectorCount, 1u);
  EXPECT_EQ(p.freeBlocks, 1u);
  EXPECT_EQ(p.hiddenSectors, 6u);

  NoFSProcessor q;
  q.Attach(&disk, 0, 0, 40, nullptr, nullptr, 0);
  q.Open();
  // Given storage first, so the null Storage() below shows that the call emptied it.
  NumberArray regions(5, 5);
  Bitmap used;
  q.GetSnapshotMap(regions, used);
  EXPECT_EQ(regions.Storage(), nullptr);
  EXPECT_EQ(used.Count(), 40u);
  EXPECT_EQ(used.CountSet(), 40u);
}

TEST(NoFS, ImagingCopiesEverySectorWithProgress) {
  MemoryDevice disk(300);
  Pattern(disk, 100, 150);
  MemoryDevice out(150);
  static std::vector<std::pair<uint32_t, uint32_t>> calls;
  calls.clear();
  auto p = Attached(disk, 100, 150);
  NoFSProcessor n;
  // The progress callback sits on the target; the 150 sectors are reported as one step, so it runs
  // just at 0 and at 150.
  n.Attach(&out, 512, 0, 150, nullptr, [](uint32_t d, uint32_t t) { calls.push_back({d, t}); }, 0);
  p->CopyUsedSectors(n);
  EXPECT_TRUE(HasPattern(out, 0, 150 * 512));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(0u, 150u));
  EXPECT_EQ(calls[1], std::make_pair(150u, 150u));
}

}  // namespace
}  // namespace volcore
