// Data streams: partition chunks with block bitmaps, disk records, chunk tables and trailers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive/backup_errors.h"
#include "backup/archive/chunk_pipeline.h"
#include "backup/archive/chunk_table.h"
#include "backup/archive/disk_input_stream.h"
#include "backup/archive/input_stream.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/record_store.h"
#include "library/endian.h"
#include "memory_file.h"
#include "tests/support/affinity.h"
#include "tests/support/thrown_error.h"

using namespace volcore;
using archtest::BorrowedFile;
using archtest::MemoryFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Sector n of the test data: every byte is (n * 7 + offset) & 0xFF, never all zero.
Bytes Sectors(uint32_t first, uint32_t count, uint32_t size = 512) {
  Bytes b(size_t{count} * size);
  // The absolute sector number goes into the value, so a buffer made for sectors 24 to 31 is just
  // what a read at sector 24 must return.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((first + i / size) * 7 + i % size + 1);
  return b;
}

Bytes Inflate(const uint8_t* data, size_t n, size_t expected) {
  // The 16 spare bytes let data that is slightly too long show up as a wrong size instead of a
  // zlib buffer error.
  Bytes out(expected + 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, data, n), Z_OK);
  out.resize(len);
  return out;
}

// Holds what is needed to open the stream again: the bytes, and the trailer's position and length
// as CloseStream reports them.
struct Written {
  MemoryFile file;
  uint64_t trailer = 0;
  uint32_t trailerLength = 0;
};

// Writes a partition stream; `writes` lists (first sector, count) pairs.
void WritePartition(Written& w, uint32_t B, uint32_t K, uint32_t capacity, uint32_t A,
                    std::vector<std::pair<uint32_t, uint32_t>> writes) {
  StreamWrapper out(new BorrowedFile(w.file));
  PartitionOutputStream stream(out, 512, B, K, capacity, A, 6);
  for (auto [first, count] : writes) {
    Bytes data = Sectors(first, count);
    uint32_t done;
    ASSERT_TRUE(stream.Transfer(kTransferWrite, first, data.data(), count, done));
    EXPECT_EQ(done, count);
  }
  stream.stream().CloseStream(w.trailer, w.trailerLength);
}

// Under `taskset -c 0,1` the default is two workers, not one per processor
// of the machine; a count the caller sets is kept.
TEST(PipelineThreads, DefaultFollowsTheProcessorsTheProcessMayUse) {
  const char* cap = std::getenv("STAVEMARK_THREADS");
  // A copy is needed because changing the environment may invalidate the pointer from getenv. The
  // variable is cleared for the test, so that the processors alone decide, and put back at the
  // end.
  const std::string saved = cap != nullptr ? cap : "";
  unsetenv("STAVEMARK_THREADS");
  for (unsigned count : {1u, 2u}) {
    size_t byDefault = 0, set = 0;
    if (!stvtest::OnProcessors(count, [&] {
          byDefault = PipelineThreads(0);
          set = PipelineThreads(3);
        }))
      continue;
    EXPECT_EQ(byDefault, count);
    EXPECT_EQ(set, 3u);
  }
  if (cap != nullptr) setenv("STAVEMARK_THREADS", saved.c_str(), 1);
}

TEST(PartitionStream, StoresPresentBlocksAndReadsAbsentOnesAsZeros) {
  Written w;
  // With 8 sectors per block, sectors 0 to 7 are block 0 and 24 to 31 are block 3, so the bitmap
  // starts with 1 + 8 = 0x09. 64 blocks per chunk take 8 bitmap bytes, which lie uncompressed
  // ahead of the zlib data.
  WritePartition(w, 8, 64, 2, 0, {{0, 8}, {24, 8}});
  const Bytes& b = w.file.bytes;
  // One chunk at 0: bitmap with bits 0 and 3, then 2 blocks of 8 sectors.
  ASSERT_GT(b.size(), 8u);
  EXPECT_EQ(b[0], 0x09);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(b[i], 0);
  Bytes data = Inflate(b.data() + 8, w.trailer - 8, 8192);
  Bytes expected = Sectors(0, 8);
  Bytes second = Sectors(24, 8);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(data, expected);

  InputStream in(w.file, w.trailer, w.trailerLength, 1024);
  EXPECT_EQ(in.presentBlocks(), 2u);
  ASSERT_EQ(in.chunks().size(), 1u);
  Bytes all(40 * 512);
  uint32_t done;
  // The 40 sectors span blocks 0 to 4. Blocks 1, 2 and 4 were not stored, yet the transfer counts
  // their sectors as done and fills them with zeros.
  ASSERT_TRUE(in.Transfer(kTransferRead, 0, all.data(), 40, done));
  EXPECT_EQ(done, 40u);
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + 4096, Sectors(0, 8).begin()));
  EXPECT_TRUE(std::all_of(all.begin() + 8 * 512, all.begin() + 24 * 512, [](uint8_t x) { return x == 0; }));
  EXPECT_TRUE(std::equal(all.begin() + 24 * 512, all.begin() + 32 * 512, second.begin()));
  // Beyond the last stored chunk everything reads as zeros.
  ASSERT_TRUE(in.Transfer(kTransferRead, 600, all.data(), 10, done));
  EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 10 * 512, [](uint8_t x) { return x == 0; }));
}

TEST(PartitionStream, BlockOffsetShiftsSectorsAndZeroFillsTheBlock) {
  Written w;
  // The offset of 2 sectors puts sector 0 at bytes 1024 to 1535 of block 0, and the rest of the
  // block is padded with zeros. Four blocks per chunk need one bitmap byte, hence the + 1 below.
  WritePartition(w, 8, 4, 2, 2, {{0, 1}});
  Bytes data = Inflate(w.file.bytes.data() + 1, w.trailer - 1, 4096);
  ASSERT_EQ(data.size(), 4096u);
  Bytes zeros(1024, 0);
  EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), data.begin()));
  Bytes s0 = Sectors(0, 1);
  EXPECT_TRUE(std::equal(s0.begin(), s0.end(), data.begin() + 1024));
  EXPECT_TRUE(std::all_of(data.begin() + 1536, data.end(), [](uint8_t x) { return x == 0; }));
  InputStream in(w.file, w.trailer, w.trailerLength, 60);
  Bytes back(512);
  uint32_t done;
  ASSERT_TRUE(in.Transfer(kTransferRead, 0, back.data(), 1, done));
  EXPECT_EQ(back, s0);
}

TEST(PartitionStream, RefusesOverwritesReadsAndWritesOutside) {
  MemoryFile file;
  StreamWrapper out(new BorrowedFile(file));
  PartitionOutputStream stream(out, 512, 8, 4, 3, 0, 1);
  Bytes one = Sectors(0, 1);
  uint32_t done;
  // Writes must move forward. Sector 5 lies behind sector 9; later sector 20 belongs to chunk 0,
  // sectors 0 to 31, which is already out once sector 40 has been written.
  stream.Transfer(kTransferWrite, 9, one.data(), 1, done);
  EXPECT_EQ(stvtest::thrown_entry([&] { stream.Transfer(kTransferWrite, 5, one.data(), 1, done); }),
            &ErrOverwriteOutputStream);
  stream.Transfer(kTransferWrite, 40, one.data(), 1, done);  // flushes chunk 0
  EXPECT_EQ(stvtest::thrown_entry([&] { stream.Transfer(kTransferWrite, 20, one.data(), 1, done); }),
            &ErrOverwriteOutputStream);
  // 8 * 4 * 3 = 96 sectors fit, numbered 0 to 95, so 96 is the first one outside.
  EXPECT_EQ(stvtest::thrown_entry([&] { stream.Transfer(kTransferWrite, 96, one.data(), 1, done); }),
            &ErrWriteOutsideOutputStream);
  EXPECT_EQ(stvtest::thrown_entry([&] { stream.Transfer(kTransferRead, 0, one.data(), 1, done); }),
            &ErrReadFromOutputStream);
  EXPECT_EQ(stream.lastSector, 8u * 4 * 3 - 1);
}

TEST(PartitionStream, EmptyStreamHasNoChunksAndMinimalTrailer) {
  for (uint32_t A : {0u, 3u}) {
    Written w;
    WritePartition(w, 8, 64, 5, A, {});
    const Bytes& b = w.file.bytes;
    ASSERT_EQ(w.trailer, 0u);
    // The trailer opens with one byte that gives the length of the record store behind it. Records
    // 2, 3 and 4 hold the sector size 512, the 8 sectors per block and the 64 blocks per chunk.
    // Record 5 holds the block offset and is left out when that is 0; the capacity of 5 chunks is
    // not stored.
    Bytes store(b.begin() + 1, b.begin() + 1 + b[0]);
    Bytes expected{2, 0, 2, 0x00, 0x02, 3, 0, 1, 8, 4, 0, 1, 64};
    if (A) expected.insert(expected.end(), {5, 0, 1, 3});
    EXPECT_EQ(store, expected);
    InputStream in(w.file, w.trailer, w.trailerLength, 100);
    EXPECT_TRUE(in.chunks().empty());
    Bytes back(512, 0xEE);
    uint32_t done;
    ASSERT_TRUE(in.Transfer(kTransferRead, 99, back.data(), 1, done));
    EXPECT_EQ(back, Bytes(512, 0));
  }
}

TEST(PartitionStream, GapsKeepEmptyEntriesAndTheNextPositionDecodes) {
  Written w;
  WritePartition(w, 8, 4, 8, 0, {{0, 4}, {5 * 32, 2}});
  InputStream in(w.file, w.trailer, w.trailerLength, 256);
  const auto& chunks = in.chunks();
  ASSERT_EQ(chunks.size(), 6u);
  // A chunk covers 8 * 4 = 32 sectors, so sector 160 opens chunk 5. The skipped chunks keep
  // entries of size 0, which lets sector / 32 serve as the index, and they take no room in the
  // file, so chunk 5 follows directly on chunk 0.
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(chunks[c].size, 0u);
  EXPECT_EQ(chunks[5].position, chunks[0].position + chunks[0].size);
  Bytes back(2 * 512);
  uint32_t done;
  ASSERT_TRUE(in.Transfer(kTransferRead, 160, back.data(), 2, done));
  EXPECT_EQ(back, Sectors(160, 2));
}

TEST(PartitionStream, ReadingPastTheEndTransfersWhatExistsThenFails) {
  Written w;
  WritePartition(w, 1, 8, 3, 0, {{0, 20}});
  SafeInputStream in(w.file, w.trailer, w.trailerLength, 20);
  Bytes back(3 * 512);
  uint32_t done;
  // The stream is opened with 20 sectors, so this read gets 18 and 19 and then fails. The count in
  // done is valid even when the call returns false.
  EXPECT_FALSE(in.Transfer(kTransferRead, 18, back.data(), 3, done));
  EXPECT_EQ(done, 2u);
  EXPECT_FALSE(in.Transfer(kTransferRead, 20, back.data(), 1, done));
  EXPECT_FALSE(in.Transfer(kTransferWrite, 0, back.data(), 1, done));
}

TEST(PartitionStream, ChunkSmallerThanItsBitmapIsRefused) {
  Written w;
  WritePartition(w, 1, 64, 2, 0, {{0, 1}});
  // Rewrite entry 0 with a stored size of 3 bytes (the bitmap takes 8).
  ChunkEntry e;
  e.position = 0;
  e.size = 3;
  Bytes table = EncodeChunkTable(&e, 1, kPartitionRowSize);
  Bytes z(64);
  uLongf zl = z.size();
  ASSERT_EQ(compress(z.data(), &zl, table.data(), table.size()), Z_OK);
  Bytes& b = w.file.bytes;
  uint8_t L = b[w.trailer];
  // Cuts the old table off behind the length byte and the record store, so that the new one takes
  // its place. The trailer length passed to the reader must match the new size.
  b.resize(w.trailer + 1 + L);
  b.insert(b.end(), z.begin(), z.begin() + zl);
  InputStream in(w.file, w.trailer, static_cast<uint32_t>(1 + L + zl), 64);
  Bytes back(512);
  uint32_t done;
  // Opening succeeds because the table itself decodes; the bad size is caught only when the chunk
  // is read.
  EXPECT_EQ(stvtest::thrown_entry([&] { in.Transfer(kTransferRead, 0, back.data(), 1, done); }), &ErrImageCorrupted);
}

TEST(ChunkTable, DeltaCodingAndBytePlanesGolden) {
  ChunkEntry e[4];
  e[0].position = 0, e[0].size = 100;
  e[2].position = 100, e[2].size = 50;
  e[3].position = 10, e[3].size = 5;  // behind the expected position: odd code
  // A position is coded as its distance from the end of the entry before, doubled, plus 1 if it
  // lies behind. Row 3 is expected at 150 but is at 10: 2 * 140 + 1 = 281 = 0x0119. The 12-byte
  // rows are then stored by columns of 4, so 0x19 lands at 3 and 0x01 at 7, and the sizes start at
  // 8 * 4 = 32.
  Bytes raw = EncodeChunkTable(e, 4, kPartitionRowSize);
  Bytes expected(48, 0);
  expected[3] = 0x19;   // low byte of 2 * 140 + 1 in row 3
  expected[7] = 0x01;   // its second byte
  expected[32] = 100;   // size bytes: rows 0..3
  expected[34] = 50;
  expected[35] = 5;
  EXPECT_EQ(raw, expected);
  auto back = DecodeChunkTable(raw.data(), 4, kPartitionRowSize);
  EXPECT_EQ(back[3].position, 10u);
  EXPECT_EQ(back[2].position, 100u);
  EXPECT_EQ(back[1].position, 100u);  // an empty entry decodes to the expected position
}

DiskRecord Disk(uint32_t sectors) {
  DiskRecord d{};
  d.lastSector = sectors - 1;
  d.sectorsPerTrack = 63;
  d.maxHead = 15;
  d.sectorSize = 512;
  return d;
}

TEST(DiskStream, ChunksOfRecordsServeStoredSectorsOnly) {
  MemoryFile file;
  uint64_t trailer;
  uint32_t length;
  {
    StreamWrapper out(new BorrowedFile(file));
    // 600 + 400 stored sectors at 512 per chunk need 1000 / 512 + 1 = 2 chunks.
    DiskOutputStream stream(out, 512, 512, 1000 / 512 + 1, 6);
    Bytes a = Sectors(0, 600), b = Sectors(1000, 400);
    stream.Write(0, 600, a.data());
    // Sectors up to 599 are written, so 100 is behind. The refused call leaves the stream usable,
    // and the next write goes on from there.
    EXPECT_EQ(stvtest::thrown_entry([&] { stream.Write(100, 1, a.data()); }), &ErrDiskStreamBackward);
    stream.Write(1000, 400, b.data());
    stream.Close(trailer, length);
  }
  DiskInputStream in(file, trailer, length, Disk(2048));
  ASSERT_EQ(in.chunks().size(), 2u);
  EXPECT_EQ(in.chunks()[0].firstSector, 0u);
  EXPECT_EQ(in.chunks()[1].firstSector, 512u);  // the 513th stored sector
  Bytes back(30 * 512);
  uint32_t done;
  ASSERT_TRUE(in.Transfer(kTransferRead, 500, back.data(), 30, done));  // across the chunk boundary
  EXPECT_EQ(back, Sectors(500, 30));
  // Unlike a partition stream, a disk stream doesn't read gaps as zeros. Sectors 600 to 999 were
  // not stored, so the read gets 590 to 599 and then fails.
  EXPECT_FALSE(in.Transfer(kTransferRead, 590, back.data(), 20, done));  // runs into the gap
  EXPECT_EQ(done, 10u);
  EXPECT_FALSE(in.Transfer(kTransferRead, 700, back.data(), 1, done));
  ASSERT_TRUE(in.Transfer(kTransferRead, 1399, back.data(), 1, done));
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 512, Sectors(1399, 1).begin()));
}

TEST(DiskStream, TooManySectorsForTheTable) {
  MemoryFile file;
  StreamWrapper out(new BorrowedFile(file));
  // One chunk of two sectors is the whole capacity, so the third sector is refused.
  DiskOutputStream stream(out, 512, 2, 1, 1);
  Bytes a = Sectors(0, 3);
  EXPECT_EQ(stvtest::thrown_entry([&] { stream.Write(0, 3, a.data()); }), &ErrTooManySectors);
}

}  // namespace
