// snapback_geometry.cpp --- stream geometry of a live image
#include <algorithm>

#include "backup/live/snapback.h"

namespace volcore {

SnapshotGeometry ComputeSnapshotGeometry(uint32_t chunkBytes, uint32_t sectorSize,
                                         uint32_t blockSectors, uint32_t areaStart) {
  SnapshotGeometry g{};
  g.chunkSectors = std::max<uint32_t>(1, sectorSize ? chunkBytes / sectorSize : 1);
  uint32_t E = blockSectors;
  while (E > g.chunkSectors) {
    if (E % 2) throw Error(ErrSnapBlockSize);
    E /= 2;
  }
  g.streamBlock = E;
  g.streamChunk = E * (g.chunkSectors / E);
  const uint32_t A = (g.streamChunk - areaStart % g.streamChunk) % g.streamChunk;
  g.offset = A % E;
  // With blocks above the chunk size A is already below E; otherwise E = B.
  g.leadBlocks = A / E;
  g.groupBlocks = std::max<uint32_t>(1, g.streamChunk / blockSectors);
  return g;
}

}  // namespace volcore
