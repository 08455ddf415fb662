// disk_output_stream.cpp --- the disk data stream writer: sectors tagged with their numbers
#include <cstring>

#include "backup/archive/backup_errors.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/record_store.h"
#include "library/endian.h"

namespace volcore {

DiskOutputStream::DiskOutputStream(StreamWrapper& out, uint32_t sectorSize,
                                   uint32_t recordsPerChunk, uint32_t capacity, int level)
    : out_(out),
      S_(sectorSize),
      R_(recordsPerChunk),
      capacity_(capacity),
      deflater_(level, ErrDeflateInit),
      buffer_(ChunkBufferSize(uint64_t{sectorSize + 4} * recordsPerChunk, 0)),
      table_(capacity) {}

void DiskOutputStream::Write(uint32_t firstSector, uint32_t count, const uint8_t* data) {
  if (firstSector < lowest_) throw Error(ErrDiskStreamBackward);
  lowest_ = uint64_t{firstSector} + count;
  for (uint32_t i = 0; i < count; ++i, data += S_) {
    if (records_ == 0) {
      if (chunks_ >= capacity_) throw Error(ErrTooManySectors);
      table_[chunks_].position = out_.Count();
      table_[chunks_].firstSector = firstSector + i;
      deflater_.SetOutput(buffer_.data(), buffer_.size());
    }
    uint8_t number[4];
    le::put32(number, firstSector + i);
    deflater_.Feed(number, sizeof number, ErrDeflateOverflow);
    deflater_.Feed(data, S_, ErrDeflateOverflow);
    if (++records_ == R_) FinishChunk();
  }
}

void DiskOutputStream::FinishChunk() {
  if (records_ == 0) return;
  if (deflater_.Finish() != Z_STREAM_END) throw Error(ErrDeflateOverflow);
  size_t size = buffer_.size() - deflater_.OutputLeft();
  table_[chunks_].size = static_cast<uint32_t>(size);
  ++chunks_;
  records_ = 0;
  out_.Write(buffer_.data(), size);
  deflater_.Reset(ErrDeflateReset);
  out_.Pad();
}

void DiskOutputStream::Close(uint64_t& trailerPosition, uint32_t& trailerLength) {
  FinishChunk();
  StoreBuilder store;
  store.AddU32(kTrailerSectorSize, S_);
  store.AddU32(kTrailerChunkBlocks, R_);
  store.AddU32(kTrailerChunkCount, chunks_);
  std::vector<uint8_t> packed(store.PackedSize());
  store.Pack(packed.data());
  WriteStreamTrailer(out_, deflater_, buffer_, packed,
                     EncodeChunkTable(table_.data(), chunks_, kDiskRowSize), trailerPosition,
                     trailerLength);
}

}  // namespace volcore
