// Archive reader target. Input: byte 0 bit 7 set: the rest is a whole
// archive (one volume's logical stream). Otherwise bytes 1-2 cut that many bytes
// off a small built-in archive's end and the rest are {u16 offset, u8 xor}
// triples applied to it. Every reader operation runs over the result; the
// oracle is the sanitizers' (no crash, hang, leak or unbounded allocation).
#include "tests/fuzz/reader_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "backup/archive/archive_records.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/reader.h"
#include "backup/archive/record_store.h"
#include "library/endian.h"
#include "tests/backup/memory_file.h"
#include "tests/fuzz/fuzz_targets.h"

namespace stvfuzz {

using namespace volcore;
using archtest::BorrowedFile;
using archtest::MemoryFile;

namespace {

// Damages a small archive in memory and drives the backup reader over the result. The seed holds
// one disk item and one partition item and is built front to back: item data, then a record block
// per item, then a tail that locates the blocks, because each part stores positions known only
// once the earlier ones are written. The fuzz body changes a copy of it, or takes the input whole,
// and walks the reader if one could be created.
void AddBlock(StreamWrapper& out, StoreBuilder& store, uint64_t& length) {
  std::vector<uint8_t> block(store.PackedSize() + 2);
  // The prefix counts its own two bytes: a 50-byte store is written as 52.
  le::put16(block.data(), static_cast<uint16_t>(block.size()));
  store.Pack(block.data() + 2);
  out.Write(block.data(), block.size());
  length += block.size();
}

std::vector<uint8_t> BuildSeed() {
  MemoryFile file;
  StreamWrapper out(new BorrowedFile(file));
  std::vector<uint8_t> sectors(64 * 512);
  // The first term grows by 31 per sector, so neighbouring sectors differ: sector 0 starts with 0,
  // sector 1 with 31 + 512 % 5 = 33.
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<uint8_t>(i * 31 / 512 + i % 5);

  uint64_t diskTrailer, partTrailer;
  uint32_t diskLength, partLength;
  {
    DiskOutputStream disk(out, 512, 8, 4, 6);
    disk.Write(0, 20, sectors.data());
    disk.Close(diskTrailer, diskLength);
  }
  {
    PartitionOutputStream part(out, 512, 4, 4, 6, 1, 6);
    uint32_t done;
    // Leaves sectors 10 to 39 and 60 to 69 of the 70-sector partition unwritten, so the stream has
    // gaps.
    part.Transfer(kTransferWrite, 0, sectors.data(), 10, done);
    part.Transfer(kTransferWrite, 40, sectors.data(), 20, done);
    part.stream().CloseStream(partTrailer, partLength);
  }
  // Taken after both item streams are closed, so it is the position of the first record block.
  uint64_t blocksOffset = out.Count(), blocksLength = 0;
  {
    StoreBuilder s;
    s.Add(kIdDiskItem, nullptr, 0, true);
    DiskRecord d{};
    d.diskIndex = 1;
    d.lastSector = 99;
    d.sectorsPerTrack = 63;
    d.maxHead = 15;
    d.sectorSize = 512;
    d.storedSectors = 20;
    WriteDiskRecord(d, s);
    s.AddU64(kIdTrailerPosition, diskTrailer);
    s.AddU32(kIdTrailerLength, diskLength);
    AddBlock(out, s, blocksLength);
  }
  {
    StoreBuilder s;
    PartitionInformation p;
    InitPartitionInfo(p);
    p.kind = kFsFat16;
    p.sectorSize = 512;
    p.startSector = 100;
    p.sectorCount = 70;
    p.fsSectors = 70;
    p.checked = 1;
    WritePartitionRecord(p, s);
    RestoreOptions o{};
    std::memset(o.letters, kNoLetter, sizeof o.letters);
    for (uint32_t& n : o.numbers) n = kNoNumber;
    o.sectorMode = 1;
    WriteRestoreOptions(o, s);
    s.AddU64(kIdTrailerPosition, partTrailer);
    s.AddU32(kIdTrailerLength, partLength);
    AddBlock(out, s, blocksLength);
  }
  StoreBuilder archive;
  archive.AddU64(0, blocksOffset);
  archive.AddU32(1, static_cast<uint32_t>(blocksLength));
  // The length is explicit because the text contains zero bytes.
  archive.Add(kIdComments, "c\0o\0", 4);
  std::vector<uint8_t> tail(archive.PackedSize() + 8);
  archive.Pack(tail.data());
  // The last eight bytes are the packed size, then the magic, so even a one-byte cut damages the
  // magic.
  le::put32(tail.data() + archive.PackedSize(), static_cast<uint32_t>(archive.PackedSize()));
  le::put32(tail.data() + archive.PackedSize() + 4, kArchiveMagic);
  out.Write(tail.data(), tail.size());
  return file.bytes;
}

}  // namespace

const std::vector<uint8_t>& SeedArchive() {
  static const std::vector<uint8_t> seed = BuildSeed();
  return seed;
}

void FuzzArchiveReader(const uint8_t* data, size_t size) {
  std::vector<uint8_t> archive;
  if (size > 0 && (data[0] & 0x80)) {
    archive.assign(data + 1, data + size);
  } else {
    archive = SeedArchive();
    if (size >= 3) {
      // Clamped so that the subtraction cannot wrap; a larger cut leaves an empty archive.
      size_t cut = std::min<size_t>(le::get16(data + 1), archive.size());
      archive.resize(archive.size() - cut);
      // An incomplete last triple is ignored, and an empty archive is skipped because the offset
      // is taken modulo its size. Offset 1000 in a 600-byte archive changes byte 400.
      for (size_t at = 3; at + 3 <= size && !archive.empty(); at += 3)
        archive[le::get16(data + at) % archive.size()] ^= data[at + 2];
    }
  }
  // Declared before the reader, so it is destroyed after it.
  MemoryFile file(std::move(archive));
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new BorrowedFile(file)));
  if (reader) WalkReader(*reader);
}

void WalkReader(BackupImageReaderImp& reader) {
  uint8_t comments[8];
  uint32_t commentSize = sizeof comments;
  reader.GetComments(comments, commentSize);
  reader.CheckPassword("x", 1);
  std::vector<uint8_t> buffer(8 * 4096);
  // Bounds the walk when a damaged archive claims a huge item count.
  uint32_t count = std::min(reader.GetItemCount(), 8u);
  // Runs one index past the capped count: with 2 items it asks for 0, 1 and 2.
  for (uint32_t i = 0; i <= count; ++i) {
    PartitionInformation p;
    RestoreOptions o;
    DiskRecord d;
    reader.GetItemInfo(i, p, o);
    reader.GetDiskInfo(i, d);
    reader.IsDiskItem(i);
    if (std::unique_ptr<SafeInputStream> s{reader.OpenPartitionStream(i)}) {
      uint32_t done;
      uint32_t sectors = std::min<uint32_t>(s->lastSector, 2048);
      // The buffer holds eight sectors of 4096 bytes, so larger sectors are not read. With
      // lastSector 69 the final read covers 64 to 71 and crosses the end.
      for (uint32_t at = 0; at <= sectors; at += 8)
        if (s->sectorSize <= 4096 && !s->Transfer(kTransferRead, at, buffer.data(), 8, done)) break;
    }
    if (std::unique_ptr<DiskInputStream> s{reader.OpenDiskStream(i)}) {
      uint32_t done;
      // A failed read does not stop this loop.
      for (uint32_t at = 0; at < 128; ++at)
        if (s->sectorSize <= buffer.size()) s->Transfer(kTransferRead, at, buffer.data(), 1, done);
    }
  }
}

}  // namespace stvfuzz
