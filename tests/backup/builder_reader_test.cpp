// The builder and the reader in memory: items, progress, failures, crafted archives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "backup/archive/backup_errors.h"
#include "backup/archive/builder.h"
#include "backup/archive/reader.h"
#include "backup/archive/record_store.h"
#include "backup/archive/volume_writer.h"
#include "backup/archive/file_space_wrapper.h"
#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "host/win32_dir.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "memory_file.h"
#include "tests/support/disk_image.h"
#include "tests/support/quota_drive.h"
#include "tests/support/sector_restore.h"
#include "tests/support/volume.h"

using namespace volcore;
using archtest::BorrowedFile;
using archtest::MemoryFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that do not compress.
Bytes Noise(size_t n) {
  Bytes b(n);
  uint32_t x = 7;
  // The top byte of each generator step is kept, because the low bits of such a generator repeat
  // after short periods. From x = 7 the first step gives 3429651764, whose top byte is 204.
  for (uint8_t& c : b) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return b;
}

// Adds a term for the sector and a term for the position, wrapping at 256, so that data read from
// the wrong sector shows up in a comparison. With salt 1, byte 0 of sector 10 (i = 5120) is 30 + 3
// + 1 = 34.
Bytes Pattern(size_t n, uint8_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i / 512) * 3 + i % 7 + salt);
  return b;
}

RestoreOptions NoOptions(bool sectorMode) {
  RestoreOptions o{};
  o.sectorMode = sectorMode;
  // Letters and numbers are all set to their "none" marks explicitly, so callers differ in
  // sectorMode alone.
  std::memset(o.letters, kNoLetter, sizeof o.letters);
  for (uint32_t& n : o.numbers) n = kNoNumber;
  return o;
}

// The record keeps a plain pointer to the device, so the device has to outlive it. fsSectors
// equals sectorCount: the imaged area is the whole partition.
PartitionInformation RawPartition(simpledisk* device, uint32_t start, uint32_t count) {
  PartitionInformation r;
  InitPartitionInfo(r);
  r.device = device;
  r.sectorSize = device->sectorSize;
  r.startSector = start;
  r.sectorCount = count;
  r.fsSectors = count;
  return r;
}

// storedSectors stays 0 here; the count that the reader later reports comes from the ranges given
// to AddDisk.
DiskRecord DiskOf(simpledisk& d) {
  DiskRecord r{};
  r.diskIndex = 1;
  r.lastSector = d.lastSector;
  r.sectorsPerTrack = 63;
  r.maxHead = 15;
  r.sectorSize = d.sectorSize;
  return r;
}

// The reader gets a heap-allocated wrapper that it may delete, while the wrapper only refers to
// the file, so the file must outlive the reader. The position stays wherever the builder left it,
// so the reader has to seek for itself.
std::unique_ptr<BackupImageReaderImp> ReaderOf(MemoryFile& file, const ErrorEntry** why = nullptr) {
  file.status = 0;
  return std::unique_ptr<BackupImageReaderImp>(CreateBackupImageReader(new BorrowedFile(file), why));
}

// The progress callback is a plain function without a context argument, so the calls land in a
// static list. The list outlives each test and has to be cleared before use.
struct Recorded {
  static std::vector<std::pair<uint32_t, uint32_t>> calls;
  static void Progress(uint32_t done, uint32_t total) { calls.push_back({done, total}); }
};
std::vector<std::pair<uint32_t, uint32_t>> Recorded::calls;

TEST(Builder, OnePartitionItemAndTheArchiveStorePointingAtItsBlock) {
  RegisterNoFSProcessor();
  MemoryDevice device(Pattern(200 * 512, 1));
  MemoryFile file;
  auto builder = std::unique_ptr<BackupImageBuilderImp>(CreateBackupImageBuilder(new BorrowedFile(file)));
  // The partition covers sectors 10 to 159 of 200. A start other than 0 exposes any mix-up between
  // partition sectors and device sectors.
  ASSERT_EQ(builder->AddPartition(RawPartition(&device, 10, 150), NoOptions(false), nullptr), nullptr);
  // Must be taken before FinishArchive, which appends the item blocks from this offset on. Record
  // 0 of the archive store has to hold the same value.
  uint64_t itemEnd = file.bytes.size();
  ASSERT_EQ(builder->FinishArchive(), nullptr);

  const Bytes& b = file.bytes;
  ASSERT_EQ(le::get32(b.data() + b.size() - 4), kArchiveMagic);
  // The tail is read backwards: the magic in the last 4 bytes, the store length in the 4 before,
  // then the store itself. In a file of 1000 bytes with L = 40 the store would start at 952.
  uint32_t L = le::get32(b.data() + b.size() - 8);
  StoreReader s(b.data() + b.size() - 8 - L, L);
  uint8_t f[8];
  s.Get(0, f, 8);
  EXPECT_EQ(le::get64(f), itemEnd);

  auto reader = ReaderOf(file);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 1u);
  std::unique_ptr<SafeInputStream> in(reader->OpenPartitionStream(0));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->blockSectors(), 64u);  // 512 sectors per chunk / 8
  EXPECT_EQ(in->chunkBlocks(), 8u);
  // 150 sectors are two full blocks of 64 and a last one of 22, so the read also covers a short
  // final block.
  Bytes back(150 * 512);
  uint32_t done;
  // The stream counts from the start of the partition, so its sector 0 is device sector 10, hence
  // the offset in the comparison below.
  ASSERT_TRUE(in->Transfer(kTransferRead, 0, back.data(), 150, done));
  Bytes expected = Pattern(200 * 512, 1);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + 10 * 512));
}

TEST(Builder, CompressionLevelIsClampedAndLevelZeroStoresChunks) {
  RegisterNoFSProcessor();
  MemoryDevice device(Pattern(64 * 512, 2));
  MemoryFile file;
  BackupImageBuilderImp builder(new BorrowedFile(file));
  EXPECT_EQ(builder.GetCompression().level, 3u);
  EXPECT_EQ(builder.GetCompression().chunkSize, 0x40000u);
  // Level 12 is above the highest zlib level and comes back as 9. The chunk size of 0x8000 bytes
  // makes the 64-sector partition exactly one chunk.
  builder.SetCompression({12, 0x8000});
  EXPECT_EQ(builder.GetCompression().level, 9u);
  builder.SetCompression({0, 0x8000});
  ASSERT_EQ(builder.AddPartition(RawPartition(&device, 0, 64), NoOptions(true), nullptr), nullptr);
  // 64 sectors per chunk, B = 8, K = 8: one bitmap byte, then a zlib stream of stored blocks.
  EXPECT_EQ(file.bytes[0], 0xFF);
  // 0x78 0x01 is a zlib header: deflate with a 32 KB window, marked as the fastest level.
  EXPECT_EQ(file.bytes[1], 0x78);
  EXPECT_EQ(file.bytes[2], 0x01);
  // Bit 0 of a deflate block is the final-block flag, so the mask 0x06 picks just the two type
  // bits above it.
  EXPECT_EQ(file.bytes[3] & 0x06, 0);  // block type 00: stored
}

TEST(Builder, EmptyArchiveIsRefusedWithoutWritingAnything) {
  MemoryFile file;
  BackupImageBuilderImp builder(new BorrowedFile(file));
  // Finishing without a single item is an error, and it has to be detected before the store or the
  // trailer is written.
  EXPECT_EQ(builder.FinishArchive(), &ErrEmptyArchive);
  EXPECT_TRUE(file.bytes.empty());
}

TEST(Builder, DiskItemReadsRangesInPiecesAndReportsProgress) {
  MemoryDevice device(Pattern(2048 * 512, 3));
  MemoryFile file;
  BackupImageBuilderImp builder(new BorrowedFile(file));
  // The ranges cover sectors 0 to 62 and 1000 to 1009, so the progress total is 63 + 10 = 73.
  SectorRange ranges[] = {{0, 63}, {1000, 10}};
  Recorded::calls.clear();
  ASSERT_EQ(builder.AddDisk(DiskOf(device), &device, ranges, 2, nullptr, &Recorded::Progress), nullptr);
  // One call comes before any data with 0 done, then one after each range, since both are small
  // enough for a single piece.
  EXPECT_EQ(Recorded::calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 73}, {63, 73}, {73, 73}}));
  // A disk without ranges is still a valid item: it is counted, and it reports 0 stored sectors.
  ASSERT_EQ(builder.AddDisk(DiskOf(device), &device, nullptr, 0, nullptr, nullptr), nullptr);
  ASSERT_EQ(builder.FinishArchive(), nullptr);

  auto reader = ReaderOf(file);
  ASSERT_EQ(reader->GetItemCount(), 2u);
  DiskRecord info;
  ASSERT_EQ(reader->GetDiskInfo(0, info), nullptr);
  EXPECT_EQ(info.storedSectors, 73u);
  ASSERT_EQ(reader->GetDiskInfo(1, info), nullptr);
  EXPECT_EQ(info.storedSectors, 0u);
  std::unique_ptr<DiskInputStream> disk(reader->OpenDiskStream(0));
  ASSERT_NE(disk, nullptr);
  Bytes back(10 * 512);
  uint32_t done;
  // The stream is addressed by disk sector, not by position in the stored data: sector 1000 is
  // found at stored position 63.
  ASSERT_TRUE(disk->Transfer(kTransferRead, 1000, back.data(), 10, done));
  Bytes all = Pattern(2048 * 512, 3);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), all.begin() + 1000 * 512));
  // Sector 63 is the first one after the first range and was not stored. A reader that took the
  // number for a stored position would wrongly return sector 1000 here.
  EXPECT_FALSE(disk->Transfer(kTransferRead, 63, back.data(), 1, done));
  PartitionInformation p;
  RestoreOptions o;
  // Item 0 exists but is a disk, and item 2 is past the end; asking for partition information
  // gives the same error for both.
  EXPECT_EQ(reader->GetItemInfo(0, p, o), &ErrInvalidFormat);
  EXPECT_EQ(reader->GetItemInfo(2, p, o), &ErrInvalidFormat);
  EXPECT_EQ(reader->OpenPartitionStream(0), nullptr);
}

// A source disk whose sector 100 cannot be read: the memory disk with a bad
// sector injected.
struct FailingSource {
  // Members are constructed in declaration order, so disk must stay ahead of the device that wraps
  // it.
  MemoryDevice disk{Pattern(4096 * 512, 0x11)};
  FaultyDevice device{disk};
  FailingSource() { device.badSectors = {100}; }
};

// A write error is final: the builder writes through the file layer onto a
// medium that runs full (the layer's drive quota) while a disk is stored, and
// stays failed once a roomy medium is back; the unfinished archive goes.
TEST(Builder, FailuresAreAnsweredAndAWriteErrorIsFinal) {
  FailingSource failing;
  FaultyDevice& source = failing.device;
  stvtest::TempDir dir;
  {
    // The inner block destroys the builder first and the drive after it, so the unfinished archive
    // is already gone when the directory is examined below.
    stvtest::QuotaDrive drive('Q', dir.path(), 1 << 20);
    backupmedia::MultiFileArchiveWriter* writer =
        backupmedia::CreateFileArchiveWriter(get_current_dir(), u"Q:\\img", u".vkz", nullptr, 0);
    ASSERT_NE(writer, nullptr);
    BackupImageBuilderImp builder(writer);
    // Sectors 0 to 199 include the bad sector 100.
    SectorRange ranges[] = {{0, 200}};
    // The source disk failed: a read error, not a write error.
    EXPECT_EQ(builder.AddDisk(DiskOf(source), &source, ranges, 1, nullptr, nullptr), &ErrRead);
    // The cancel byte is set before the call, and the range ends at sector 89, short of the bad
    // one, so cancellation is the sole cause of the error.
    CancelByte cancel{1};
    SectorRange first[] = {{0, 90}};
    EXPECT_EQ(builder.AddDisk(DiskOf(source), &source, first, 1, &cancel, nullptr), &ErrCanceled);
    DiskRecord mismatch = DiskOf(source);
    mismatch.sectorSize = 4096;
    EXPECT_EQ(builder.AddDisk(mismatch, &source, first, 1, nullptr, nullptr), &ErrBackupSectorSize);

    // 4000 sectors are 2048000 bytes, and as noise they do not shrink, so the output cannot fit on
    // the 10000-byte medium.
    MemoryDevice noise(Noise(4000 * 512));
    SectorRange all[] = {{0, 4000}};
    drive.Insert(10000);
    EXPECT_EQ(builder.AddDisk(DiskOf(noise), &noise, all, 1, nullptr, nullptr), &ErrWrite);
    // There is now ample room and the range is readable, so the error can only be the one the
    // builder remembered.
    drive.Insert(1 << 24);
    EXPECT_EQ(builder.AddDisk(DiskOf(source), &source, first, 1, nullptr, nullptr), &ErrWrite);
    EXPECT_EQ(builder.FinishArchive(), &ErrWrite);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) ADD_FAILURE() << "left: " << e.path();
}

TEST(Builder, FailedItemLeavesAReadableArchiveWithoutIt) {
  FailingSource failing;
  FaultyDevice& source = failing.device;
  MemoryFile file;
  BackupImageBuilderImp builder(new BorrowedFile(file));
  // The first range stops at sector 49; the second runs to 149 and meets the bad sector after part
  // of the item has been read.
  SectorRange good[] = {{0, 50}}, bad[] = {{0, 150}};
  ASSERT_EQ(builder.AddDisk(DiskOf(source), &source, good, 1, nullptr, nullptr), nullptr);
  // Unlike a write error, a read error costs just the item at hand: FinishArchive still succeeds
  // and lists the first item alone.
  ASSERT_EQ(builder.AddDisk(DiskOf(source), &source, bad, 1, nullptr, nullptr), &ErrRead);
  ASSERT_EQ(builder.FinishArchive(), nullptr);
  auto reader = ReaderOf(file);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetItemCount(), 1u);
}

TEST(Reader, PasswordCommentsAndNoPassword) {
  MemoryDevice device(Pattern(64 * 512, 4));
  for (uint32_t length : {0u, 6u}) {
    MemoryFile file;
    BackupImageBuilderImp builder(new BorrowedFile(file));
    // With length 0 the text is ignored and the archive stays unlocked, so one loop covers both
    // cases.
    builder.SetPassword("hunter", length);
    const char16_t comment[] = u"Weekly backup";
    // The size is in bytes: 13 characters of 2 bytes each, without the terminator.
    EXPECT_EQ(builder.SetComments(comment, 26), 26u);
    SectorRange r[] = {{0, 8}};
    ASSERT_EQ(builder.AddDisk(DiskOf(device), &device, r, 1, nullptr, nullptr), nullptr);
    ASSERT_EQ(builder.FinishArchive(), nullptr);
    auto reader = ReaderOf(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->locked(), length != 0);
    // A locked archive shows no items until CheckPassword has accepted a password.
    EXPECT_EQ(reader->GetItemCount(), length ? 0u : 1u);
    // Without a password any text is accepted. With one, the wrong attempt comes first to show
    // that it does not block the right one after it.
    EXPECT_EQ(reader->CheckPassword("hunteR", 6), length == 0);
    EXPECT_TRUE(reader->CheckPassword("hunter", 6));
    EXPECT_EQ(reader->GetItemCount(), 1u);
    uint32_t size = 0;
    // A null buffer asks for the size alone.
    reader->GetComments(nullptr, size);
    EXPECT_EQ(size, 25u);  // the last byte (0) is trimmed
    char16_t text[20] = {};
    // On input the size is the buffer's capacity in bytes, so 8 bytes give 4 characters; the
    // zeroed array supplies the terminator.
    size = 8;
    reader->GetComments(text, size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::u16string(text), u"Week");
  }
}

// A crafted archive: item blocks at 0, then the archive store, its length and the magic.
Bytes Craft(const Bytes& blocks, uint32_t extraId = 0, uint32_t magic = kArchiveMagic) {
  StoreBuilder s;
  // Record 0 is the offset of the item blocks, here the start of the file, and record 1 their
  // total length in bytes.
  s.AddU64(0, 0);
  s.AddU32(1, static_cast<uint32_t>(blocks.size()));
  if (extraId) s.AddU32(extraId, 1);
  Bytes out = blocks;
  size_t at = out.size();
  // The buffer grows before Pack writes into it, and data() is taken afterwards because resizing
  // may move the bytes.
  out.resize(at + s.PackedSize() + 8);
  s.Pack(out.data() + at);
  le::put32(out.data() + out.size() - 8, static_cast<uint32_t>(s.PackedSize()));
  le::put32(out.data() + out.size() - 4, magic);
  return out;
}

TEST(Reader, CraftedArchivesGiveTheirErrors) {
  // Each block starts with its own length, 16 bits with the low byte first, counting those two
  // bytes. Lengths 6 and 4 end exactly at byte 10 and give two items; 6 and 5 would need 11 bytes
  // where 10 are present.
  Bytes six{6, 0, 9, 0, 1, 5}, five{5, 0, 9, 0, 0}, four{4, 0, 9, 0};
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    Bytes archive;
    const ErrorEntry* error;  // null: opens
    uint32_t items;
  } cases[] = {
      {"blocks of 6 and 4", Craft(cat(six, four)), nullptr, 2},
      {"blocks of 6 and 5 in 10 bytes", Craft(cat(six, Bytes{5, 0, 9, 0})), &ErrImageCorrupted, 0},
      {"a block length below 2", Craft(cat(six, Bytes{1, 0})), &ErrImageCorrupted, 0},
      {"one byte left over", Craft(cat(six, Bytes{1})), &ErrImageCorrupted, 0},
      {"wrong magic", Craft(six, 0, 0x94E18A2C), &ErrImageCorrupted, 0},
      {"unknown archive record", Craft(six, 200), &ErrImageVersion, 0},
      {"store length 0", [&] { Bytes b = Craft(six); le::put32(b.data() + b.size() - 8, 0); return b; }(),
       &ErrImageCorrupted, 0},
      {"store longer than the archive",
       [&] { Bytes b = Craft(six); le::put32(b.data() + b.size() - 8, 0x7FFFFFFF); return b; }(),
       &ErrImageCorrupted, 0},
      {"blocks beyond the store", [&] { Bytes b = Craft(six); b[b.size() - 8 - 2] = 0x7F; return b; }(),
       &ErrImageCorrupted, 0},
      {"too short", Bytes{1, 2, 3}, &ErrImageCorrupted, 0},
  };
  (void)five;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file(c.archive);
    const ErrorEntry* why = nullptr;
    auto reader = ReaderOf(file, &why);
    // Errors are compared by address, as each one is a single shared entry; null means that the
    // archive opened.
    EXPECT_EQ(why, c.error) << (why ? why->text : "none");
    if (reader) {
      EXPECT_EQ(reader->GetItemCount(), c.items);
      // Item stores that are damaged answer errors, not crashes.
      for (uint32_t i = 0; i <= c.items; ++i) {
        PartitionInformation p;
        RestoreOptions o;
        reader->GetItemInfo(i, p, o);
        // A null result is fine here, since deleting a null pointer does nothing.
        delete reader->OpenPartitionStream(i);
        delete reader->OpenDiskStream(i);
        reader->IsDiskItem(i);
      }
    }
  }
}

// A FAT16 partition imaged through its file-system module stores only used
// blocks; written back from the stream it checks clean and holds the same files.
TEST(Builder, FatPartitionRoundTripThroughItsUsedBlocks) {
  stvtest::TempDir dir;
  stvtest::DiskImage disk = stvtest::make_disk(dir.file("disk.img"), 8 << 20, {
      {.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
                             .files = {stvtest::File("DOCS/A.TXT", std::string(5000, 'a')),
                                       stvtest::File("B.BIN", std::string(70000, 'b'))}}},
  });
  const std::string whole = stvtest::read_whole(disk.path);
  Bytes image(whole.begin(), whole.end());
  MemoryDevice device(image);
  const stvtest::Partition& part = disk.partition(1);

  RegisterNoFSProcessor();
  RegisterFAT16Processor();
  PartitionInformation record = RawPartition(&device, static_cast<uint32_t>(part.start),
                                             static_cast<uint32_t>(part.size));
  record.kind = kFsFat16;
  record.detect = 1;
  // The check must come before imaging: it confirms the kind and sets the checked flag, both
  // asserted below.
  ASSERT_EQ(CheckVolumeStrict(record), nullptr);
  ASSERT_EQ(record.kind, kFsFat16);
  ASSERT_TRUE(record.checked);

  MemoryFile file;
  BackupImageBuilderImp builder(new BorrowedFile(file));
  ASSERT_EQ(builder.AddPartition(record, NoOptions(false), nullptr), nullptr);
  ASSERT_EQ(builder.FinishArchive(), nullptr);
  // The two files hold 75000 bytes of repeated letters in a partition of several megabytes, so a
  // much larger archive would mean that free blocks were stored.
  EXPECT_LT(file.bytes.size(), part.size * 512 / 4);  // only used blocks, compressed

  auto reader = ReaderOf(file);
  ASSERT_NE(reader, nullptr);
  PartitionInformation stored;
  RestoreOptions options;
  ASSERT_EQ(reader->GetItemInfo(0, stored, options), nullptr);
  EXPECT_EQ(stored.kind, kFsFat16);
  EXPECT_EQ(stored.sectorsPerBlock, record.sectorsPerBlock);
  std::unique_ptr<SafeInputStream> stream(reader->OpenPartitionStream(0));
  ASSERT_NE(stream, nullptr);
  // With a file system the stream's block is the file system's own, not the 64 sectors of a raw
  // partition.
  EXPECT_EQ(stream->blockSectors(), record.sectorsPerBlock);

  // Write the stream over a zeroed copy of the partition and check it.
  std::string restored = dir.file("restored.img");
  Bytes copy = image;
  // Clearing the partition first ensures that whatever is found there later came from the archive.
  // The sectors outside it keep the original content.
  std::fill(copy.begin() + part.start * 512, copy.begin() + (part.start + part.size) * 512, 0);
  Bytes sectors(size_t{stored.fsSectors} * 512);
  uint32_t done;
  // The read spans the whole file system, so it has to succeed for blocks that were never stored
  // too.
  ASSERT_TRUE(stream->Transfer(kTransferRead, 0, sectors.data(), stored.fsSectors, done));
  std::copy(sectors.begin(), sectors.end(), copy.begin() + part.start * 512);
  // Only the active FAT is stored; the restore fix-up writes the other copies.
  MemoryDevice target(copy);
  ASSERT_NO_THROW(stvtest::finish_restore_at(target, stored, stored.startSector, stored.kind, true));
  // The fix-up wrote to the device, so its bytes are fetched again before the image file is made.
  copy = target.bytes();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // volume check opens it.
  std::ofstream(restored, std::ios::binary).write(reinterpret_cast<char*>(copy.data()), copy.size());
  stvtest::Volume v{restored, part.start * 512, part.size * 512};
  stvtest::expect_files(v, stvtest::FsKind::Fat16,
                        {stvtest::File("DOCS/A.TXT", std::string(5000, 'a')), stvtest::File("B.BIN", std::string(70000, 'b'))});
}

}  // namespace
