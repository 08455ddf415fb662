// snapback.h --- live imaging of a mounted volume through a snapshot: error
// entries and the copy geometry (AddPartitionSnapshot itself is a builder
// operation, declared in builder.h)
#pragma once

#include <cstdint>

#include "engine/base/error.h"

namespace volcore {

inline constexpr ErrorEntry ErrSnapAlignment{
    1, "Internal error: inconsistent data alignment in backup\\snapback"};
inline constexpr ErrorEntry ErrSnapBlockSize{
    1, "Internal error: block size is not power of 2 in backup\\snapback"};
inline constexpr ErrorEntry ErrSnapStartTooBig{
    1, "Internal error: start sector is too big in backup\\snapback"};
inline constexpr ErrorEntry ErrSnapStartTooSmall{
    1, "Internal error: start sector is too small in backup\\snapback"};
inline constexpr ErrorEntry ErrSnapNotUncopied{
    1, "Internal error: start sector is not in uncopied area in backup\\snapback"};
inline constexpr ErrorEntry ErrSnapCountMismatch{
    1, "Internal error: number of copied sectors differs from counted in backup\\snapback"};

// How a live image lays the volume into the archive stream.
struct SnapshotGeometry {
  uint32_t chunkSectors;   // J: sectors per builder chunk, at least 1
  uint32_t streamBlock;    // E: the stream's block size in sectors
  uint32_t streamChunk;    // L: sectors per stream chunk, a multiple of E
  // The stream's block offset, below E as streams require: A = (L - S0 mod L)
  // mod L would put the block area on a chunk boundary; A mod E keeps it on a
  // block boundary, `leadBlocks` (A / E) blocks before a chunk boundary.
  uint32_t offset;
  uint32_t leadBlocks;     // file-system blocks that share a chunk with the metadata
  uint32_t groupBlocks;    // G: file-system blocks per read group
};

// Geometry for chunks of chunkBytes, blocks of blockSectors (B > 0) and a block
// area starting at areaStart. Throws ErrSnapBlockSize when halving B down to
// the chunk size meets an odd value.
SnapshotGeometry ComputeSnapshotGeometry(uint32_t chunkBytes, uint32_t sectorSize,
                                         uint32_t blockSectors, uint32_t areaStart);

}  // namespace volcore
