// restore_copy.cpp --- stored blocks of a partition stream written back in archive order
#include "backup/archive/restore_copy.h"

#include <algorithm>
#include <memory>

#include "backup/archive/backup_errors.h"
#include "backup/archive/chunk_pipeline.h"

namespace volcore {

// Moves stored chunks from the archive to their consumer through a ring of reusable slots. The
// calling thread reads compressed input into a slot and submits it, the pipeline's job expands it,
// and the same calling thread later hands the result to the callback and releases the slot.
// CopyStoredSectors builds on this: it lists the stored chunks by archive position and supplies a
// callback that turns each run of present blocks into one device write. Reading, writing, progress
// and cancellation therefore stay on the caller's thread, and only expansion runs elsewhere.
void ExpandChunksInOrder(InputStream& stream, const std::vector<uint32_t>& order, size_t threads,
                         const std::function<void(uint32_t c, const uint8_t* chunk)>& use) {
  if (order.empty()) return;
  struct Slot {
    uint32_t c = 0;
    std::vector<uint8_t> input, chunk;
  };
  const size_t workers = threads > 1 ? threads : 0;
  std::vector<Slot> slots(PipelineSlots(workers, stream.InputBytes() + stream.ChunkBytes()));
  for (Slot& s : slots) {
    s.input.resize(stream.InputBytes());
    s.chunk.resize(stream.ChunkBytes());
  }
  std::vector<std::unique_ptr<Inflater>> inflaters;
  // Without workers the job still indexes this vector, so one inflater exists even then. Workers
  // never share one.
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i)
    inflaters.push_back(std::make_unique<Inflater>(ErrInflateInit));
  // Last: its workers stop before the buffers go.
  ChunkPipeline pipeline(workers, slots.size(), [&](size_t slot, size_t worker) {
    Slot& s = slots[slot];
    stream.ExpandChunk(s.c, s.input.data(), s.chunk.data(), *inflaters[worker]);
  });

  size_t next = 0;
  bool readFailed = false;
  for (size_t taken = 0; taken < order.size(); ++taken) {
    // Fills the free slots before turning to the oldest one, so that workers stay busy. After a
    // failed read nothing more is read, but chunks submitted earlier are still delivered.
    while (next < order.size() && !pipeline.Full() && !readFailed) {
      Slot& s = slots[pipeline.NextSlot()];
      s.c = order[next++];
      try {
        stream.ReadChunk(s.c, s.input.data());
      } catch (...) {
        // Reported in its turn, as a single thread would meet it.
        pipeline.SubmitFailed(std::current_exception());
        readFailed = true;
        break;
      }
      pipeline.Submit();
    }
    pipeline.OldestDone(true);
    const Slot& s = slots[pipeline.Oldest()];
    use(s.c, s.chunk.data());
    pipeline.Release();
  }
}

void CopyStoredSectors(InputStream& stream, simpledisk& destination, uint32_t start,
                       CancelByte* cancel, ProgressCallback progress, size_t threads) {
  const std::vector<ChunkEntry>& table = stream.chunks();
  std::vector<uint32_t> order;
  for (uint32_t c = 0; c < table.size(); ++c)
    if (table[c].size != 0) order.push_back(c);
  if (order.empty()) return;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return table[a].position < table[b].position; });

  const uint64_t S = stream.sectorSize;
  const uint64_t B = stream.blockSectors();
  const uint32_t K = stream.chunkBlocks();
  const uint64_t A = stream.blockOffset();
  const uint64_t N = stream.SectorCount();
  // One bit per block, rounded up to whole bytes: K = 20 gives 3. The block data starts right
  // behind it.
  const size_t bitmapBytes = (K + 7) / 8;
  const uint64_t total64 = uint64_t{stream.presentBlocks()} * B;
  const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(total64, UINT32_MAX));
  uint64_t done = 0;
  if (progress) progress(0, total);

  ExpandChunksInOrder(stream, order, threads, [&](uint32_t c, const uint8_t* chunk) {
    const uint8_t* data = chunk + bitmapBytes;
    auto present = [&](uint32_t j) { return (chunk[j / 8] >> (j % 8)) & 1; };
    uint32_t j = 0;
    while (j < K) {
      if (!present(j)) {
        ++j;
        continue;
      }
      uint32_t k = j + 1;
      while (k < K && present(k)) ++k;
      // Sectors are counted from the start of the block grid, then clipped to the partition. With
      // B = 8, K = 32, c = 2, j = 3 and two present blocks, the run is 536 to 552; if A = 540,
      // writing begins at 540, 4 sectors into the data, and lands on `start`.
      uint64_t g0 = B * (uint64_t{c} * K + j);
      uint64_t g1 = g0 + B * (k - j);
      uint64_t from = std::max(g0, A), to = std::min(g1, A + N);
      if (from < to) {
        uint32_t written = 0;
        uint32_t count = static_cast<uint32_t>(to - from);
        uint64_t sector = start + (from - A);
        // Computed in 64 bits and tested before the cast, so a sector number that does not fit is
        // refused instead of wrapping to the front of the device.
        if (sector + count - 1 > UINT32_MAX ||
            !destination.Transfer(kTransferWrite, static_cast<uint32_t>(sector),
                                  const_cast<uint8_t*>(data + (from - g0) * S), count, written))
          throw Error(writeFailure());
      }
      // Advances by the whole run even when it was clipped, because the chunk holds complete
      // blocks; `total` counts them the same way.
      data += (g1 - g0) * S;
      done += g1 - g0;
      j = k;
    }
    if (progress) progress(static_cast<uint32_t>(std::min<uint64_t>(done, UINT32_MAX)), total);
    if (cancel && cancel->load()) throw Error(ErrCanceled);
  });
}

}  // namespace volcore
