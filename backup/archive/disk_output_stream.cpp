// disk_output_stream.cpp --- the disk data stream writer: sectors tagged with their numbers
#include <cstring>

#include "backup/archive/backup_errors.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/record_store.h"
#include "library/endian.h"

namespace volcore {

// Writes disk sectors as records, each a u32 sector number and the sector's bytes, grouped into
// chunks that ChunkWriter deflates and stores. Write opens a chunk at its first record and submits
// it once it holds R_ records. Close submits a last partial chunk, waits for all commits and
// writes the trailer. Runs must come in rising order without overlap, though gaps are allowed.
DiskOutputStream::DiskOutputStream(StreamWrapper& out, uint32_t sectorSize,
                                   uint32_t recordsPerChunk, uint32_t capacity, int level,
                                   size_t threads)
    : out_(out),
      S_(sectorSize),
      R_(recordsPerChunk),
      capacity_(capacity),
      writer_(out, level, uint64_t{sectorSize + 4} * recordsPerChunk, 0, capacity, threads) {}

void DiskOutputStream::Write(uint32_t firstSector, uint32_t count, const uint8_t* data) {
  if (firstSector < lowest_) throw Error(ErrDiskStreamBackward);
  // Added in 64 bits, so a run ending at sector 4294967295 gives 4294967296, not 0. After sectors
  // 20 to 24 the next run must start at 25 or later.
  lowest_ = uint64_t{firstSector} + count;
  for (uint32_t i = 0; i < count; ++i, data += S_) {
    if (records_ == 0) {
      // The table has capacity_ rows, so a further chunk would have no row to commit to.
      if (chunks_ >= capacity_) throw Error(ErrTooManySectors);
      open_ = &writer_.Open();
      open_->entry.firstSector = firstSector + i;
    }
    uint8_t* at = open_->raw.data() + open_->rawBytes;
    le::put32(at, firstSector + i);
    std::memcpy(at + 4, data, S_);
    open_->rawBytes += S_ + 4;
    writer_.Appended(*open_, 4, false);
    writer_.Appended(*open_, S_, false);
    writer_.AddSectors(*open_, 1);
    if (++records_ == R_) FinishChunk();
  }
}

void DiskOutputStream::FinishChunk() {
  // Reached from Close when the last chunk was exactly full or nothing was written; no empty chunk
  // is submitted.
  if (records_ == 0) return;
  records_ = 0;
  open_ = nullptr;
  writer_.Submit(chunks_++);
}

void DiskOutputStream::Close(uint64_t& trailerPosition, uint32_t& trailerLength) {
  FinishChunk();
  // Table rows are filled at commit, and the trailer reuses a worker's deflater and a slot's
  // buffer, so no job may still be running.
  writer_.Drain();
  StoreBuilder store;
  store.AddU32(kTrailerSectorSize, S_);
  store.AddU32(kTrailerChunkBlocks, R_);
  store.AddU32(kTrailerChunkCount, chunks_);
  std::vector<uint8_t> packed(store.PackedSize());
  store.Pack(packed.data());
  WriteStreamTrailer(out_, writer_.deflater(), writer_.buffer(), packed,
                     EncodeChunkTable(writer_.table().data(), chunks_, kDiskRowSize), trailerPosition,
                     trailerLength);
}

}  // namespace volcore
