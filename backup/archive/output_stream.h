// output_stream.h --- writing a partition's data stream: compressed chunks of blocks
// with a presence bitmap, then the stream trailer
//
// Stream position p (in sectors) holds partition sector p - A; block n covers
// positions n*B .. n*B+B-1, chunk c blocks c*K .. c*K+K-1. A stored chunk is
// ceil(K/8) bitmap bytes (bit j: block j present, LSB first) and one zlib
// stream of the present blocks. The trailer is: u8 L, an L-byte record store
// {2 S, 3 B, 4 K, 5 A, 6 C, 7 present blocks}, a zlib stream of the chunk table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/archive/chunk_table.h"
#include "backup/archive/chunk_writer.h"
#include "backup/archive/deflater.h"
#include "backup/archive/stream_wrapper.h"
#include "engine/base/device.h"

namespace volcore {

// Trailer store ids of the data streams.
enum : uint32_t {
  kTrailerSectorSize = 2,
  kTrailerBlockSectors = 3,
  kTrailerChunkBlocks = 4,  // disk streams: records per chunk
  kTrailerOffset = 5,
  kTrailerChunkCount = 6,
  kTrailerPresentBlocks = 7,
};

// The largest chunk of sector data (or of disk records) that the builder makes
// and readers accept; larger sizes in a trailer are damage.
constexpr uint64_t kMaxChunkBytes = 32ull << 20;

// Bytes of one chunk's buffer: the data, the bitmap and deflate's worst case.
uint64_t ChunkBufferSize(uint64_t dataBytes, uint32_t bitmapBytes);

// Chunks are deflated by `threads` workers (as PipelineThreads answers; 1:
// on the caller) and written in stream order.
class OutputStream {
 public:
  OutputStream(StreamWrapper& out, uint32_t sectorSize, uint32_t blockSectors,
               uint32_t chunkBlocks, uint32_t capacity, uint32_t offset, int level,
               size_t threads = 1);

  // Appends count sectors for partition sectors start.. (stream position
  // start + A ..). Never backwards within a chunk, never to an earlier chunk.
  void WriteSectors(uint32_t start, uint32_t count, const uint8_t* data);
  void FlushChunk();
  // Finishes the last chunk and writes the trailer.
  void CloseStream(uint64_t& trailerPosition, uint32_t& trailerLength);

  uint64_t positionsPerChunk() const { return uint64_t{B_} * K_; }
  // Sectors written here that are not in the archive yet.
  uint64_t PendingSectors() const { return writer_.PendingSectors(); }

 private:
  void Append(const void* data, uint64_t bytes);

  StreamWrapper& out_;
  uint32_t S_, B_, K_, A_;
  uint32_t capacity_;
  uint32_t bitmapBytes_;
  uint32_t current_ = 0;
  uint64_t consumed_ = 0;
  uint32_t present_ = 0;
  std::vector<bool> flushed_;
  ChunkWriter::Chunk* open_ = nullptr;
  ChunkWriter writer_;
};

// The output stream seen as a write-only sector device by the file-system module.
class PartitionOutputStream : public simpledisk {
 public:
  PartitionOutputStream(StreamWrapper& out, uint32_t sectorSize, uint32_t blockSectors,
                        uint32_t chunkBlocks, uint32_t capacity, uint32_t offset, int level,
                        size_t threads = 1);
  // Op 3 writes; any other op throws the internal error.
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;
  OutputStream& stream() { return stream_; }

 private:
  OutputStream stream_;
};

// A disk item's stream: chunks of R records {u32 sector number, S bytes}.
class DiskOutputStream {
 public:
  DiskOutputStream(StreamWrapper& out, uint32_t sectorSize, uint32_t recordsPerChunk,
                   uint32_t capacity, int level, size_t threads = 1);
  void Write(uint32_t firstSector, uint32_t count, const uint8_t* data);
  void Close(uint64_t& trailerPosition, uint32_t& trailerLength);
  uint64_t PendingSectors() const { return writer_.PendingSectors(); }

 private:
  void FinishChunk();

  StreamWrapper& out_;
  uint32_t S_, R_;
  uint32_t capacity_;
  uint32_t chunks_ = 0;
  uint32_t records_ = 0;
  uint64_t lowest_ = 0;
  ChunkWriter::Chunk* open_ = nullptr;
  ChunkWriter writer_;
};

// Writes u8 L, the store and the deflated table; shared by both stream kinds.
void WriteStreamTrailer(StreamWrapper& out, Deflater& deflater, std::vector<uint8_t>& buffer,
                        const std::vector<uint8_t>& store, std::vector<uint8_t> table,
                        uint64_t& trailerPosition, uint32_t& trailerLength);

}  // namespace volcore
