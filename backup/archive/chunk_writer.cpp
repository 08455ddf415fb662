// chunk_writer.cpp --- chunks deflated on a pool, written in stream order
#include "backup/archive/chunk_writer.h"

#include <cstring>

#include "backup/archive/backup_errors.h"
#include "backup/archive/output_stream.h"

namespace volcore {

// Deflates chunks through a slot pipeline and writes them to the archive in submission order. The
// caller takes a buffer with Open, fills it and passes it on with Submit. Deflate packs it with
// the stream of the worker it runs on, and Commit writes the result and fills the table row on the
// caller's thread. Drain must run before the table is complete.
ChunkWriter::ChunkWriter(StreamWrapper& out, int level, uint64_t dataBytes, uint32_t headBytes,
                         uint32_t capacity, size_t threads)
    : out_(out), head_(headBytes), storedLevel_(level == 0), table_(capacity) {
  const size_t workers = threads > 1 ? threads : 0;
  const uint64_t rawBytes = headBytes + dataBytes;
  const uint64_t packedBytes = ChunkBufferSize(dataBytes, headBytes);
  const size_t slots = PipelineSlots(workers, rawBytes + packedBytes);
  chunks_.resize(slots);
  for (Chunk& c : chunks_) {
    c.raw.resize(rawBytes);
    c.packed.resize(packedBytes);
  }
  // One stream is needed even with no workers, because the pipeline then runs the job on the
  // caller as worker 0.
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i)
    deflaters_.push_back(std::make_unique<Deflater>(level, ErrDeflateInit));
  pipeline_ = std::make_unique<ChunkPipeline>(
      workers, slots, [this](size_t slot, size_t worker) { Deflate(chunks_[slot], *deflaters_[worker]); });
}

void ChunkWriter::Deflate(Chunk& chunk, Deflater& deflater) {
  deflater.SetOutput(chunk.packed.data() + head_, chunk.packed.size() - head_);
  const uint8_t* data = chunk.raw.data() + head_;
  if (chunk.pieces.empty()) {
    deflater.Feed(data, chunk.rawBytes - head_, ErrDeflateOverflow);
  } else {
    for (uint32_t piece : chunk.pieces) {
      deflater.Feed(data, piece, ErrDeflateOverflow);
      data += piece;
    }
  }
  if (deflater.Finish() != Z_STREAM_END) throw Error(ErrDeflateOverflow);
  // The head counts as packed: with 1000 bytes of buffer, a head of 100 and 300 bytes left, the
  // result is 700, of which 600 are deflated data.
  chunk.packedBytes = chunk.packed.size() - deflater.OutputLeft();
  std::memcpy(chunk.packed.data(), chunk.raw.data(), head_);
  deflater.Reset(ErrDeflateReset);
}

ChunkWriter::Chunk& ChunkWriter::Open() {
  while (pipeline_->Full()) Commit(true);
  Chunk& c = chunks_[pipeline_->NextSlot()];
  c.rawBytes = head_;
  c.sectors = 0;
  c.entry = ChunkEntry{};
  c.pieces.clear();
  return c;
}

void ChunkWriter::Submit(uint32_t index) {
  // Still the slot Open returned, provided no other Submit came between the two.
  Chunk& c = chunks_[pipeline_->NextSlot()];
  c.index = index;
  pending_ += c.sectors;
  pipeline_->Submit();
  while (pipeline_->OldestDone(false)) Commit(false);
}

void ChunkWriter::Drain() {
  while (!pipeline_->Empty()) Commit(true);
}

void ChunkWriter::Commit(bool wait) {
  // Rethrows a worker's error here, before the table row or the archive is touched.
  if (wait) pipeline_->OldestDone(true);
  Chunk& c = chunks_[pipeline_->Oldest()];
  ChunkEntry& e = table_[c.index];
  e = c.entry;
  // Taken before the write, so it is where the chunk starts; the size leaves out the padding that
  // follows.
  e.position = out_.Count();
  e.size = static_cast<uint32_t>(c.packedBytes);
  out_.Write(c.packed.data(), c.packedBytes);
  out_.Pad();
  pending_ -= c.sectors;
  pipeline_->Release();
}

}  // namespace volcore
