// disk_extents.h --- sector ranges of a disk that hold tables, or lie outside every partition
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

class stddisk;

// Ranges as u32 pairs (start, length), `count` u32 values in all.
// outsidePartitions false: the table sectors of the baseline tree (the root's
// first track, and one sector for each EBR beyond the first track).
// outsidePartitions true: the ranges of the current model not covered by a
// partition, up to the last sector; empty ranges are left out.
std::vector<uint32_t> diskExtents(stddisk* disk, uint32_t& count, bool outsidePartitions);
// The total length of those ranges.
uint32_t diskExtentsSectors(stddisk* disk, bool outsidePartitions);

}  // namespace volcore
