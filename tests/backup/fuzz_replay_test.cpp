// Replays random mutations of a valid archive through the reader's fuzz body,
// so every build (also without clang) runs it under the sanitizers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "backup/archive/reader.h"
#include "fuzz_reader_body.h"
#include "memory_file.h"

TEST(ArchiveFuzz, SeedArchiveReadsAndMutationsNeverCrash) {
  {
    archtest::MemoryFile seed(archtest::SeedArchive());
    std::unique_ptr<volcore::BackupImageReaderImp> reader(
        volcore::CreateBackupImageReader(new archtest::BorrowedFile(seed)));
    ASSERT_NE(reader, nullptr);
    // Item 0 is the disk and item 1 the partition; the streams below are opened by these indexes.
    ASSERT_EQ(reader->GetItemCount(), 2u);
    std::unique_ptr<volcore::SafeInputStream> part(reader->OpenPartitionStream(1));
    ASSERT_NE(part, nullptr);
    std::vector<uint8_t> sector(512);
    uint32_t done;
    EXPECT_TRUE(part->Transfer(volcore::kTransferRead, 45, sector.data(), 1, done));
    std::unique_ptr<volcore::DiskInputStream> disk(reader->OpenDiskStream(0));
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->Transfer(volcore::kTransferRead, 19, sector.data(), 1, done));
  }
  std::vector<uint8_t> none;
  // An empty vector may hand out a null pointer, so the fuzz body has to cope with empty input.
  archtest::FuzzArchiveReader(none.data(), 0);
  // The fixed seed makes each run produce the same mutations, so a failing round can be repeated.
  std::mt19937 gen(20261214);
  const size_t n = archtest::SeedArchive().size();
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> input(3);
    input[0] = 0;
    // Every tenth round also shortens the archive, by at most n - 1 bytes.
    uint16_t cut = round % 10 == 0 ? static_cast<uint16_t>(gen() % n) : 0;
    input[1] = static_cast<uint8_t>(cut);
    input[2] = static_cast<uint8_t>(cut >> 8);
    int flips = 1 + gen() % 4;
    for (int f = 0; f < flips; ++f) {
      // Offsets are drawn from the uncut length, so after a cut they can point past the end: with
      // n = 1000 and a cut of 300, offset 900 does.
      uint16_t at = static_cast<uint16_t>(gen() % n);
      // Bias toward the tail: the stores, tables and trailers live there.
      if (gen() % 2) at = static_cast<uint16_t>(n - 1 - gen() % std::min<size_t>(n, 200));
      input.push_back(static_cast<uint8_t>(at));
      input.push_back(static_cast<uint8_t>(at >> 8));
      // A mask with one bit set always changes the byte it is applied to.
      input.push_back(static_cast<uint8_t>(1u << (gen() % 8)));
    }
    // Nothing is asserted about the result; the round passes if the call returns.
    archtest::FuzzArchiveReader(input.data(), input.size());
  }
}
