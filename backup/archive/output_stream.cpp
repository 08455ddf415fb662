// output_stream.cpp --- the partition data stream writer
#include "backup/archive/output_stream.h"

#include <algorithm>
#include <cstring>

#include "backup/archive/backup_errors.h"
#include "backup/archive/record_store.h"

namespace volcore {

// Packs sectors that arrive in rising order within a chunk into blocks, hands finished chunks to
// writer_ and closes the stream with a trailer. WriteSectors places the data, Append fills the
// open chunk and FlushChunk pads and submits it. A consumed_ of 0 means that no chunk is open;
// otherwise open_ and current_ name the one being filled. CloseStream must come last, because the
// trailer describes the chunks written before it. PartitionOutputStream offers the same path as a
// sector device.
uint64_t ChunkBufferSize(uint64_t dataBytes, uint32_t bitmapBytes) {
  // InputStream sizes its input buffer with this too, so a change affects what it accepts. For
  // 1048576 data bytes and a 128-byte bitmap the answer is 1049764.
  return dataBytes + bitmapBytes + dataBytes / 1000 + 12;
}

void WriteStreamTrailer(StreamWrapper& out, Deflater& deflater, std::vector<uint8_t>& buffer,
                        const std::vector<uint8_t>& store, std::vector<uint8_t> table,
                        uint64_t& trailerPosition, uint32_t& trailerLength) {
  trailerPosition = out.Count();
  // The length is written as a single byte, so the store may not exceed 255 bytes.
  uint8_t length = static_cast<uint8_t>(store.size());
  out.Write(&length, 1);
  out.Write(store.data(), store.size());
  deflater.SetOutput(buffer.data(), buffer.size());
  deflater.SetInput(table.data(), table.size());
  // The deflated table may be larger than the buffer, so it is drained and handed back until the
  // stream ends.
  for (;;) {
    int rc = deflater.Finish();
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) throw Error(ErrDeflateFailed);
    size_t produced = buffer.size() - deflater.OutputLeft();
    // No output and no end means no progress; without this test the loop could spin forever.
    if (rc != Z_STREAM_END && produced == 0) throw Error(ErrDeflateFailed);
    out.Write(buffer.data(), produced);
    deflater.SetOutput(buffer.data(), buffer.size());
    if (rc == Z_STREAM_END) break;
  }
  trailerLength = static_cast<uint32_t>(out.Count() - trailerPosition);
}

OutputStream::OutputStream(StreamWrapper& out, uint32_t sectorSize, uint32_t blockSectors,
                           uint32_t chunkBlocks, uint32_t capacity, uint32_t offset, int level,
                           size_t threads)
    : out_(out),
      S_(sectorSize),
      B_(blockSectors),
      K_(chunkBlocks),
      A_(offset),
      capacity_(capacity),
      bitmapBytes_((chunkBlocks + 7) / 8),
      flushed_(capacity),
      writer_(out, level, uint64_t{sectorSize} * blockSectors * chunkBlocks, bitmapBytes_, capacity,
              threads) {}

// Adds bytes to the open chunk's data; null data adds zeros.
void OutputStream::Append(const void* data, uint64_t bytes) {
  uint8_t* at = open_->raw.data() + open_->rawBytes;
  // Comparing with the room left, instead of adding to rawBytes, keeps a huge byte count from
  // wrapping.
  if (bytes > open_->raw.size() - open_->rawBytes) throw Error(ErrDeflateOverflow);
  if (data)
    std::memcpy(at, data, bytes);
  else
    std::memset(at, 0, bytes);
  open_->rawBytes += bytes;
  writer_.Appended(*open_, bytes, !data);
}

void OutputStream::WriteSectors(uint32_t start, uint32_t count, const uint8_t* data) {
  if (count == 0) return;
  uint64_t P = uint64_t{start} + A_;
  const uint64_t T = positionsPerChunk();
  if (P + count > T * capacity_) throw Error(ErrWriteOutsideOutputStream);
  if (P / T != current_) {
    // The flush has to precede the change of current_, under which the old chunk is submitted.
    FlushChunk();
    current_ = static_cast<uint32_t>(P / T);
  }
  while (count > 0) {
    uint64_t o = P % T;
    // A submitted chunk cannot be reopened, and within the open chunk data must start at or after
    // consumed_.
    if (flushed_[current_] || o < consumed_) throw Error(ErrOverwriteOutputStream);
    if (consumed_ == 0) {
      open_ = &writer_.Open();
      std::memset(open_->raw.data(), 0, bitmapBytes_);
    }
    uint64_t f = std::min<uint64_t>(T - o, count);
    // Whole blocks between the last begun block and o's block are not stored;
    // the rest of the gap is zero-filled.
    uint64_t endOfBegun = (consumed_ + B_ - 1) / B_ * B_;
    // With B_ = 8, consumed_ = 5 and o = 27, endOfBegun is 8, blockStart 24 and skipped 16. Six
    // zero sectors are added: three complete block 0 and three lead into block 3.
    uint64_t blockStart = o / B_ * B_;
    uint64_t skipped = blockStart > endOfBegun ? blockStart - endOfBegun : 0;
    Append(nullptr, (o - consumed_ - skipped) * S_);
    uint8_t* bitmap = open_->raw.data();
    for (uint64_t j = o / B_; j <= (o + f - 1) / B_; ++j) {
      uint8_t& byte = bitmap[j / 8];
      uint8_t bit = static_cast<uint8_t>(1u << (j % 8));
      // An earlier write may have ended inside this block, so its bit can be set already; present_
      // must count it once.
      if (!(byte & bit)) {
        byte |= bit;
        ++present_;
      }
    }
    Append(data, f * S_);
    writer_.AddSectors(*open_, f);
    consumed_ = o + f;
    P += f;
    count -= static_cast<uint32_t>(f);
    data += f * S_;
    if (consumed_ == T) {
      FlushChunk();
      ++current_;
    }
  }
}

void OutputStream::FlushChunk() {
  if (consumed_ == 0) return;
  // Readers expect whole blocks, so the last one is padded: consumed_ = 27 with B_ = 8 adds 5 zero
  // sectors.
  if (consumed_ % B_) Append(nullptr, (B_ - consumed_ % B_) * uint64_t{S_});
  flushed_[current_] = true;
  consumed_ = 0;
  open_ = nullptr;
  writer_.Submit(current_);
}

void OutputStream::CloseStream(uint64_t& trailerPosition, uint32_t& trailerLength) {
  FlushChunk();
  // The trailer begins at the current output count, so the pending chunks have to be written
  // first.
  writer_.Drain();
  const std::vector<ChunkEntry>& table = writer_.table();
  // Empty chunks at the end are dropped from the table, and InputStream reads positions beyond it
  // as zeros. If chunk 6 is the last stored one, C is 7 whatever the capacity.
  uint32_t C = capacity_;
  while (C > 0 && table[C - 1].size == 0) --C;
  StoreBuilder store;
  store.AddU32(kTrailerSectorSize, S_);
  store.AddU32(kTrailerBlockSectors, B_);
  store.AddU32(kTrailerChunkBlocks, K_);
  store.AddU32(kTrailerOffset, A_);
  store.AddU32(kTrailerChunkCount, C);
  store.AddU32(kTrailerPresentBlocks, present_);
  std::vector<uint8_t> packed(store.PackedSize());
  store.Pack(packed.data());
  WriteStreamTrailer(out_, writer_.deflater(), writer_.buffer(), packed,
                     EncodeChunkTable(table.data(), C, kPartitionRowSize), trailerPosition,
                     trailerLength);
}

PartitionOutputStream::PartitionOutputStream(StreamWrapper& out, uint32_t sectorSize,
                                             uint32_t blockSectors, uint32_t chunkBlocks,
                                             uint32_t capacity, uint32_t offset, int level,
                                             size_t threads)
    : stream_(out, sectorSize, blockSectors, chunkBlocks, capacity, offset, level, threads) {
  this->sectorSize = sectorSize;
  uint64_t positions = stream_.positionsPerChunk() * capacity;
  // The first offset positions precede sector 0: 32 positions per chunk, capacity 4 and offset 3
  // give last sector 124.
  uint64_t last = positions > offset ? positions - offset - 1 : 0;
  lastSector = static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFFu));
  sectorsPerTrack = 63;
  maxHead = 15;
  lastCylinder = lastSector / 16 / 63;
}

bool PartitionOutputStream::Transfer(uint8_t op, uint32_t startSector, void* buffer,
                                     uint32_t count, uint32_t& done) {
  done = 0;
  if (op != kTransferWrite) throw Error(ErrReadFromOutputStream);
  stream_.WriteSectors(startSector, count, static_cast<const uint8_t*>(buffer));
  // Set only after the write succeeded; when WriteSectors throws, done stays 0.
  done = count;
  return true;
}

}  // namespace volcore
