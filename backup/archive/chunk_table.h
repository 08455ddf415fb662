// chunk_table.h --- chunk tables of the data streams: delta-coded positions, byte-planar rows
//
// Partition rows are 12 bytes {u64 position, u32 stored size}; disk rows 16
// bytes, adding u32 first sector. Positions are delta-coded against the end of
// the previous stored chunk (E): d = position - E is stored as 2d, or 2|d| + 1
// when negative; an unstored chunk (size 0) is {0, 0} and leaves E alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace volcore {

constexpr size_t kPartitionRowSize = 12;
constexpr size_t kDiskRowSize = 16;

struct ChunkEntry {
  uint64_t position = 0;
  uint32_t size = 0;         // 0: chunk not stored
  uint32_t firstSector = 0;  // disk streams only
};

// The stored bytes of the first `count` entries: delta-coded, then transposed.
std::vector<uint8_t> EncodeChunkTable(const ChunkEntry* entries, size_t count, size_t rowSize);

// Reverses EncodeChunkTable over `count` rows held in `raw` (transposed in place).
std::vector<ChunkEntry> DecodeChunkTable(uint8_t* raw, size_t count, size_t rowSize);

}  // namespace volcore
