// chunk_writer.h --- the ordered half of the data stream writers: chunk buffers
// deflated on worker threads, committed to the archive in stream order
//
// Chunks are independent zlib streams, so any number of them can be deflated
// at once. Each commit (the chunk's table entry, its bytes, the padding the
// volume writer asks for, and so the volume splits and the questions for the
// next medium) happens on the caller's thread in the order the chunks were
// submitted: the archive is the same byte for byte whatever the thread count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "backup/archive/chunk_pipeline.h"
#include "backup/archive/chunk_table.h"
#include "backup/archive/deflater.h"
#include "backup/archive/stream_wrapper.h"

namespace volcore {

class ChunkWriter {
 public:
  struct Chunk {
    // `head` bytes stored as they are (a presence bitmap), then the data to deflate.
    std::vector<uint8_t> raw;
    size_t rawBytes = 0;
    std::vector<uint8_t> packed;
    size_t packedBytes = 0;
    ChunkEntry entry;     // firstSector is the stream's; position and size come at commit
    uint32_t index = 0;   // table row
    uint64_t sectors = 0; // sectors handed in, for progress
    // Level 0 only: the pieces the data came in (see Appended).
    std::vector<uint32_t> pieces;
  };

  // `dataBytes`: the most a chunk's data can hold; `threads` as PipelineThreads
  // answers it (1: deflate on the caller at submit).
  ChunkWriter(StreamWrapper& out, int level, uint64_t dataBytes, uint32_t headBytes,
              uint32_t capacity, size_t threads);

  // The buffer of the next chunk; commits older chunks while none is free.
  Chunk& Open();
  // Queues the opened chunk for table row `index` and commits what is done.
  void Submit(uint32_t index);
  // Commits every submitted chunk.
  void Drain();

  // Sectors of chunks submitted but not in the archive yet (the open chunk
  // counts as taken, as it did when chunks were deflated as they filled).
  uint64_t PendingSectors() const { return pending_; }
  // Notes `bytes` just added to the chunk's data (zeros: a gap filled with
  // zeros). At level 0 zlib's stored blocks follow the pieces its input came
  // in, so the worker feeds the data in the pieces the stream was given
  // them: the bytes stay those of a writer deflating as the data arrive.
  void Appended(Chunk& chunk, uint64_t bytes, bool zeros) {
    if (!storedLevel_) return;
    const uint64_t piece = zeros ? 512 : bytes;
    for (; bytes > 0; bytes -= std::min(bytes, piece))
      chunk.pieces.push_back(static_cast<uint32_t>(std::min(bytes, piece)));
  }
  // Counts sectors handed into the open chunk.
  void AddSectors(Chunk& chunk, uint64_t sectors) { chunk.sectors += sectors; }
  std::vector<ChunkEntry>& table() { return table_; }
  // For the trailer, once drained: a deflate stream and a buffer.
  Deflater& deflater() { return *deflaters_[0]; }
  std::vector<uint8_t>& buffer() { return chunks_[0].packed; }

 private:
  void Deflate(Chunk& chunk, Deflater& deflater);
  void Commit(bool wait);

  StreamWrapper& out_;
  uint32_t head_;
  bool storedLevel_;
  std::vector<ChunkEntry> table_;
  std::vector<Chunk> chunks_;
  std::vector<std::unique_ptr<Deflater>> deflaters_;
  uint64_t pending_ = 0;
  // Last: its threads stop before the buffers they use go.
  std::unique_ptr<ChunkPipeline> pipeline_;
};

}  // namespace volcore
