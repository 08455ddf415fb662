// restore_copy.h --- writing the stored blocks of a partition stream back onto a device
#pragma once

#include <cstdint>

#include "backup/archive/input_stream.h"
#include "generic/partition_info.h"

namespace volcore {

// Writes every stored block of `stream` that lies inside the partition (the
// stream's N sectors after its block offset) to `destination` from sector
// `start`. Chunks are read in ascending archive offset, so a split archive is
// read from front to back; a run of present blocks is one transfer. Absent
// blocks are not written. Progress after each chunk (none when nothing is
// stored); `cancel` (may be null) is tested after each chunk. Throws "Write
// error", "Operation canceled by user" or the stream's damage errors.
void CopyStoredSectors(InputStream& stream, simpledisk& destination, uint32_t start,
                       CancelByte* cancel, ProgressCallback progress);

}  // namespace volcore
