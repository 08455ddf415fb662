// chunk_table.cpp --- coding of the chunk tables
#include "backup/archive/chunk_table.h"

#include "backup/archive/transpose.h"
#include "library/endian.h"

namespace volcore {

// Packs chunk tables into stored bytes and unpacks them again. Encoding writes fixed-size
// little-endian rows, each position as a signed distance from the end of the previous stored
// chunk, then transposes the bytes. Decoding transposes with the two dimensions swapped and
// rebuilds the positions from the same running end.
std::vector<uint8_t> EncodeChunkTable(const ChunkEntry* entries, size_t count, size_t rowSize) {
  std::vector<uint8_t> raw(count * rowSize);
  uint64_t expected = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* row = raw.data() + i * rowSize;
    const ChunkEntry& e = entries[i];
    if (rowSize == kDiskRowSize) le::put32(row + 12, e.firstSector);
    // Comes after firstSector is written, so an unstored chunk in a disk table keeps its sector
    // number.
    if (e.size == 0) continue;
    // The low bit carries the sign: with expected at 1000, position 1016 becomes 32 and position
    // 990 becomes 21.
    uint64_t v = e.position >= expected ? 2 * (e.position - expected)
                                        : 2 * (expected - e.position) + 1;
    le::put64(row, v);
    le::put32(row + 8, e.size);
    expected = e.position + e.size;
  }
  TransposeBytes(raw.data(), rowSize, count);
  return raw;
}

std::vector<ChunkEntry> DecodeChunkTable(uint8_t* raw, size_t count, size_t rowSize) {
  TransposeBytes(raw, count, rowSize);
  std::vector<ChunkEntry> entries(count);
  uint64_t expected = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* row = raw + i * rowSize;
    ChunkEntry& e = entries[i];
    uint64_t v = le::get64(row);
    e.size = le::get32(row + 8);
    if (rowSize == kDiskRowSize) e.firstSector = le::get32(row + 12);
    // Unsigned wrap-around keeps hostile values defined; readers bound them later.
    e.position = (v & 1) ? expected - (v >> 1) : expected + (v >> 1);
    if (e.size == 0 && rowSize == kPartitionRowSize) continue;
    expected = e.position + e.size;
  }
  return entries;
}

}  // namespace volcore
