// restore_copy.h --- writing the stored blocks of a partition stream back onto a device
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "backup/archive/input_stream.h"
#include "generic/partition_info.h"

namespace volcore {

// Expands the stream's chunks of `order` (stored ones) and hands each to
// `use` as the bitmap followed by the present blocks, in that order. The
// archive is read on the caller's thread, ahead of `use`; chunks expand on
// `threads` workers (as PipelineThreads answers; 1: on the caller), a few
// ahead. A chunk that cannot be read or expanded throws when its turn
// comes, after `use` has had every chunk before it.
void ExpandChunksInOrder(InputStream& stream, const std::vector<uint32_t>& order, size_t threads,
                         const std::function<void(uint32_t c, const uint8_t* chunk)>& use);

// Writes every stored block of `stream` that lies inside the partition (the
// stream's N sectors after its block offset) to `destination` from sector
// `start`. Chunks are read in ascending archive offset, so a split archive is
// read from front to back; a run of present blocks is one transfer. Absent
// blocks are not written. Progress after each chunk (none when nothing is
// stored); `cancel` (may be null) is tested after each chunk. Throws "Write
// error", "Operation canceled by user" or the stream's damage errors.
void CopyStoredSectors(InputStream& stream, simpledisk& destination, uint32_t start,
                       CancelByte* cancel, ProgressCallback progress, size_t threads = 1);

}  // namespace volcore
