// disk_input_stream.cpp --- reading disk data streams
#include "backup/archive/disk_input_stream.h"

#include <cstring>

#include "backup/archive/backup_errors.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/record_store.h"
#include "backup/archive/trailer_reader.h"
#include "library/endian.h"

namespace volcore {

// Reads disk sectors by number out of deflated chunks of records. The constructor takes the record
// layout from the trailer, checks it, sizes the buffers and loads the chunk table. Transfer
// searches that table by first sector and walks the records, while LoadChunk inflates chunks and
// keeps the latest one for repeated reads. LoadChunk throws on damage; Transfer turns that into
// false.
DiskInputStream::DiskInputStream(ri_file& archive, uint64_t trailerPosition,
                                 uint32_t trailerLength, const DiskRecord& disk)
    : archive_(archive), inflater_(ErrDiskInflateInit) {
  lastSector = disk.lastSector;
  sectorsPerTrack = disk.sectorsPerTrack;
  maxHead = disk.maxHead;
  lastCylinder = disk.lastCylinder;
  std::vector<uint8_t> store = ReadTrailerStore(archive_, trailerPosition, trailerLength);
  StoreReader s(store.data(), store.size());
  uint8_t f[4];
  s.Get(kTrailerSectorSize, f, 4);
  sectorSize = le::get32(f);
  s.Get(kTrailerChunkBlocks, f, 4);
  R_ = le::get32(f);
  s.Get(kTrailerChunkCount, f, 4);
  uint32_t C = le::get32(f);
  s.CheckAllUsed();
  // A sector size near 2^32 times a large count would wrap past 64 bits.
  if (sectorSize == 0 || sectorSize > kMaxChunkBytes || R_ == 0) throw Error(ErrImageCorrupted);
  // Each record has 4 bytes of sector number before its data: 512-byte sectors at 128 per chunk
  // need 516 * 128 = 66048 bytes.
  const uint64_t chunkBytes = (uint64_t{sectorSize} + 4) * R_;
  if (chunkBytes > kMaxChunkBytes) throw Error(ErrImageCorrupted);
  input_.resize(ChunkBufferSize(chunkBytes, 0));
  table_ = ReadChunkTable(archive_, inflater_, trailerPosition, trailerLength, store.size(), C,
                          kDiskRowSize, input_.size());
  records_.resize(chunkBytes);
}

uint32_t DiskInputStream::LoadChunk(uint32_t i) {
  // held_ is a signed 64-bit value, so its -1 for no chunk matches no 32-bit index.
  if (held_ == i) return heldCount_;
  const ChunkEntry& e = table_[i];
  // Sizes that no chunk can have are damage to the archive, not a fault of
  // the program.
  if (e.size == 0 || e.size > input_.size()) throw Error(ErrImageCorrupted);
  ReadArchiveAt(archive_, e.position, input_.data(), e.size);
  inflater_.Reset(ErrDiskInflateReset);
  // Cleared before records_ is overwritten: if inflating fails, the next call loads again instead
  // of serving half-replaced records.
  held_ = -1;
  size_t consumed = 0, produced = 0;
  int rc = inflater_.Run(input_.data(), e.size, records_.data(), records_.size(), Z_FINISH,
                         consumed, produced);
  // The stream must end within this one call and use up the stored bytes exactly, so trailing
  // bytes count as damage too.
  if (rc != Z_STREAM_END || consumed != e.size) throw Error(ErrImageCorrupted);
  // A chunk may hold fewer than R_ records, but only whole ones.
  if (produced % (sectorSize + 4)) throw Error(ErrImageCorrupted);
  heldCount_ = static_cast<uint32_t>(produced / (sectorSize + 4));
  held_ = i;
  return heldCount_;
}

bool DiskInputStream::Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                               uint32_t& done) {
  done = 0;
  if (op != kTransferRead) return false;
  if (count == 0) return true;
  try {
    NewHandler handler;
    // The last chunk whose first sector is not above the start.
    size_t lo = 0, hi = table_.size();
    if (hi == 0 || table_[0].firstSector > startSector) return false;
    // Keeps table_[lo] at or below the start and table_[hi], if there is one, above it. With first
    // sectors 0, 100, 200 and start 150, lo moves to 1, then hi to 2, and chunk 1 is taken.
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      if (table_[mid].firstSector > startSector)
        hi = mid;
      else
        lo = mid;
    }
    uint32_t chunk = static_cast<uint32_t>(lo);
    uint32_t records = LoadChunk(chunk);
    // The scan may run off the end when the start lies past the chunk's last record; the loop
    // below then tries the next chunk.
    uint32_t r = 0;
    while (r < records && le::get32(Record(r)) < startSector) ++r;
    // 64 bits wide, so the step past sector 4294967295 matches no record instead of wrapping to 0.
    uint64_t wanted = startSector;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (;;) {
      if (r == records) {
        // The run goes on into the next chunk only if that chunk begins with exactly the sector
        // wanted.
        if (++chunk >= table_.size() || table_[chunk].firstSector != wanted) return false;
        records = LoadChunk(chunk);
        r = 0;
        if (records == 0) return false;
      }
      // A gap ends the read with false, but done still tells how many sectors were copied before
      // it.
      if (le::get32(Record(r)) != wanted) return false;
      std::memcpy(out, Record(r) + 4, sectorSize);
      out += sectorSize;
      ++done;
      if (done == count) return true;
      ++wanted;
      ++r;
    }
  } catch (...) {
    return false;
  }
}

}  // namespace volcore
