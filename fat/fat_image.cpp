// fat_image.cpp --- FAT used-sector copy, partition record and live-imaging map
//
// Notes: the imaging copy takes its used-cluster bitmap from the active FAT as
// it streams past (UpdateBlockBitmap), not from the check, so what is stored
// is exactly what the table on disk says is in use. Only the active FAT copy
// is stored; a restore rebuilds the others (FinishRestore).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "fat/fat_errors.h"
#include "fat/fat_processor.h"

namespace volcore {

// The FAT has to be streamed before the clusters, because UpdateBlockBitmap fills usedClusters
// from it and the cluster loop walks that bitmap. Sectors keep their volume-relative numbers in
// the output.
void FATProcessor::CopyUsedSectors(FSProcessor& output) {
  usedClusters.Resize(blockCount);
  const uint32_t spc = sectorsPerBlock;
  const uint32_t clusterBytes = spc * 512 + 4;
  // At least three clusters keep pieceSectors above zero: with one-sector clusters the buffer is 3
  // * 516 = 1548 bytes, which still gives one 3-sector piece.
  const uint32_t clustersPerBuffer = std::max<uint32_t>(3, GetMaxBufferSize() / clusterBytes);
  const uint32_t bufferBytes = clustersPerBuffer * clusterBytes;
  const uint32_t pieceSectors = bufferBytes / 1536 * 3;  // FAT12 pieces start on 3-sector boundaries
  std::vector<uint8_t> buffer(bufferBytes);

  // The inactive FAT copies lie below firstDataSector but are not stored, so they are subtracted.
  // With data at 600, 1000 used clusters of 8 sectors and two 250-sector FATs, the total is 600 +
  // 8000 - 250 = 8350.
  uint64_t total = uint64_t{firstDataSector} + uint64_t{blockCount - freeBlocks} * spc -
                   uint64_t{fatSectors} * (fatCount - 1);
  output.progressTotal = static_cast<uint32_t>(total);
  output.progress(0, output.progressTotal);

  auto copyRange = [&](uint32_t from, uint32_t to, bool isFat) {
    for (uint32_t at = from; at < to; at += pieceSectors) {
      uint32_t n = std::min(pieceSectors, to - at);
      ReadSectors(at, n, buffer.data());
      if (isFat) UpdateBlockBitmap(at - from, n, buffer.data());
      output.WriteSectors(at, n, buffer.data());
      output.progress(output.sectorsWritten, output.progressTotal);
    }
  };
  copyRange(0, reservedSectors, false);
  uint32_t fatStart = reservedSectors + activeFat * fatSectors;
  copyRange(fatStart, fatStart + fatSectors, true);
  // This is the area between the last FAT and the first cluster, where a fixed root directory
  // lies; equal bounds copy nothing.
  copyRange(reservedSectors + fatCount * fatSectors, firstDataSector, false);

  // Clusters, collected N at a time and moved in runs of consecutive indexes.
  std::vector<uint32_t> indexes;
  indexes.reserve(clustersPerBuffer);
  // Position k in indexes is also the cluster's slot in the buffer, so the read and write passes
  // find the same data. Indexes 5, 6, 7, 10 move as a run of three and a run of one.
  auto flush = [&]() {
    size_t k = 0;
    while (k < indexes.size()) {
      size_t run = 1;
      while (k + run < indexes.size() && indexes[k + run] == indexes[k] + run) ++run;
      uint8_t* at = buffer.data() + k * size_t{spc} * 512;
      ReadSectors(firstDataSector + indexes[k] * spc, static_cast<uint32_t>(run) * spc, at);
      k += run;
    }
    k = 0;
    while (k < indexes.size()) {
      size_t run = 1;
      while (k + run < indexes.size() && indexes[k + run] == indexes[k] + run) ++run;
      uint8_t* at = buffer.data() + k * size_t{spc} * 512;
      output.WriteSectors(firstDataSector + indexes[k] * spc, static_cast<uint32_t>(run) * spc, at);
      k += run;
    }
    indexes.clear();
    output.progress(output.sectorsWritten, output.progressTotal);
  };
  const uint32_t* words = usedClusters.Words();
  for (uint32_t w = 0; w < usedClusters.WordCount(); ++w) {
    // Clearing the lowest set bit each round yields indexes in ascending order, which the run
    // search in flush relies on. Bit 5 of word 2 is cluster 69.
    for (uint32_t bits = words[w]; bits; bits &= bits - 1) {
      indexes.push_back(w * 32 + std::countr_zero(bits));
      if (indexes.size() == clustersPerBuffer) flush();
    }
  }
  if (!indexes.empty()) flush();
}

void FATProcessor::SavePartitionInfo(PartitionInformation& out) {
  FSProcessor::SavePartitionInfo(out);
  out.module48 = reservedSectors;
  out.module56 = fatSectors;
  out.module60 = fatCount;
  out.module68 = rootEntriesUsed;
  std::memcpy(out.module224, clustersAtSize, sizeof clustersAtSize);
  out.module256 = activeFat;
  // The padding that would bring the data area to a cluster multiple: a start at 601 with 8-sector
  // clusters leaves 1, so 7 is stored. The zero test avoids a division by zero.
  uint32_t r = sectorsPerBlock ? firstDataSector % sectorsPerBlock : 0;
  out.module260 = r ? sectorsPerBlock - r : 0;
}

void FATProcessor::LoadPartitionInfo(const PartitionInformation& in) {
  FSProcessor::LoadPartitionInfo(in);
  if (in.sectorSize != 512) throw Error(fat_errors::kInvalidSectorSize);
  FATClusterShift();
  reservedSectors = in.module48;
  fatSectors = in.module56;
  fatCount = in.module60;
  rootEntriesUsed = in.module68;
  std::memcpy(clustersAtSize, in.module224, sizeof clustersAtSize);
  activeFat = in.module256;
  // The other methods compute the active table's position from these values, so an index outside
  // the FAT count must not get through.
  if (reservedSectors == 0 || fatCount < 1 || fatCount > 127 || activeFat >= fatCount)
    throw Error(fat_errors::kInvalidPartitionInfo);
}

// The bitmap is handed over by swapping, so this object is left with whatever the caller passed
// in. The rank goes first because it belongs to the bitmap being given away.
void FATProcessor::GetSnapshotMap(NumberArray& regions, Bitmap& used) {
  usedRank.reset();
  std::swap(usedClusters, used);
  // The bounds split the system area into alternately kept and skipped ranges: boot area, FATs
  // before the active one, the active FAT, FATs after it, then the root area. Clusters start at
  // the last bound.
  const uint32_t bounds[6] = {0,
                              reservedSectors,
                              reservedSectors + activeFat * fatSectors,
                              reservedSectors + (activeFat + 1u) * fatSectors,
                              reservedSectors + fatCount * fatSectors,
                              firstDataSector};
  uint32_t kept[6];
  uint32_t n = 0;
  kept[n++] = bounds[0];
  kept[n++] = bounds[1];
  for (int b = 2; b < 6; ++b) {
    if (bounds[b] == kept[n - 1]) {
      // Dropping both bounds merges the neighbours and keeps the alternation. Bounds 0, 32, 32,
      // 132, 232, 264 become 0, 132, 232, 264. An empty root area only skips its duplicate, so the
      // last bound is still firstDataSector.
      if (b < 5) --n;  // an empty region removes both of its bounds
    } else {
      kept[n++] = bounds[b];
    }
  }
  // The bounds ascend, so the last one kept is the largest value the array has to hold.
  regions.Resize(n, kept[n - 1]);
  for (uint32_t i = 0; i < n; ++i) regions.set(i, kept[i]);
}

}  // namespace volcore
