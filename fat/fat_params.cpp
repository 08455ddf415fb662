// fat_params.cpp --- layout of a new FAT volume for a format or a resize copy
#include <algorithm>
#include <cstring>

#include "engine/base/error.h"
#include "fat/fat16_processor.h"
#include "fat/fat32_processor.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "fat/fat_processor.h"

namespace volcore {

using namespace fatdisk;

namespace {

// Works out the geometry of a new FAT volume, for a plain format or for a copy that must hold a
// source volume's data. CalculateLayout settles reserved sectors, table count and root size first,
// because the cluster search subtracts them from the space. It then tries cluster sizes through
// the variant's ComputeClusterCount, which reads sectorsPerBlock and returns 0 for a size that
// does not work. A source also receives the split or merge ratio to the chosen cluster size. The
// totals come last, since alignment padding can still cost one cluster.
uint32_t Log2(uint32_t spc) {
  uint32_t k = 0;
  while ((1u << k) < spc) ++k;
  return k;
}

// Largest n with n x spc + fats x fatSectors(n) <= space, for a monotone
// fatSectors over [lo, hi]; 0 when none.
template <typename F>
uint32_t LargestFitting(uint64_t space, uint32_t spc, uint32_t fats, uint32_t lo, uint32_t hi, F fatSectors) {
  auto fits = [&](uint32_t n) { return uint64_t{n} * spc + uint64_t{fats} * fatSectors(n) <= space; };
  if (hi < lo || !fits(lo)) return 0;
  while (lo < hi) {
    // Rounding up guarantees progress: with lo 4 and hi 5, rounding down would pick 4 again and
    // never finish.
    uint32_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid)) lo = mid; else hi = mid - 1;
  }
  return lo;
}

}  // namespace

// Needs rootSectorsNeeded to be set already. The FAT12/16 root lies outside the cluster area, so
// its share comes off the source's count: 20 root sectors at spc 8 round up to 3 clusters, and a
// count of 100 becomes 97.
uint32_t FATProcessor::NeededClustersAt(const FATProcessor& source, uint32_t spc) const {
  uint32_t k = Log2(spc);
  if (IsFat32()) return source.clustersAtSize[k];
  uint32_t rootClusters = (rootSectorsNeeded + spc - 1) / spc;
  uint32_t needed = source.clustersAtSize[k] > rootClusters ? source.clustersAtSize[k] - rootClusters : 0;
  return needed ? needed : 1;
}

uint32_t FAT16Processor::ComputeClusterCount(const FormatParameters& params, FATProcessor* source, bool& capped) {
  capped = false;
  // Signed arithmetic lets an oversized system area show up as a negative space instead of
  // wrapping around.
  int64_t space = int64_t{partitionSectors} - reservedSectors - rootDirSectors;
  if (space <= 0) return 0;
  auto sectors = [this](uint32_t n) { return FATSectorsNeeded(n); };
  // The table widens at the FAT12/FAT16 boundary, so search each width on its own.
  uint32_t n = LargestFitting(space, sectorsPerBlock, fatCount, kFat12MaxClusters + 1, kFat16MaxClusters, sectors);
  if (n == 0) n = LargestFitting(space, sectorsPerBlock, fatCount, 1, kFat12MaxClusters, sectors);
  uint32_t minimum = source ? NeededClustersAt(*source, sectorsPerBlock) : 1;
  if (minimum == 0) minimum = 1;
  // Compares the capped count, so a source needing more than 65518 clusters rejects this size
  // before the cap is applied below.
  if (std::min<uint32_t>(n, 65518) < minimum) return 0;
  if (params.minimalSize) return minimum;
  if (n > 65518) {
    capped = true;
    n = 65518;
  }
  return n;
}

uint32_t FAT32Processor::ComputeClusterCount(const FormatParameters& params, FATProcessor* source, bool& capped) {
  capped = false;
  int64_t space = int64_t{partitionSectors} - reservedSectors;
  if (space <= 0) return 0;
  uint32_t n = LargestFitting(space, sectorsPerBlock, fatCount, 1, 0xFFFFFFF0u,
                              [this](uint32_t c) { return FATSectorsNeeded(c); });
  // Even a minimal FAT32 volume gets this many clusters, however little the source holds.
  uint32_t minimum = 65536;
  if (source && source->clustersAtSize[Log2(sectorsPerBlock)] > minimum)
    minimum = source->clustersAtSize[Log2(sectorsPerBlock)];
  if (n < minimum || minimum > kFat32MaxClusters) return 0;
  if (params.minimalSize) return minimum;
  if (n > kFat32MaxClusters) {
    capped = true;
    n = kFat32MaxClusters;
  }
  return n;
}

void FAT16Processor::CalculateParameters(const FormatParameters& params, FSProcessor* source) {
  CalculateLayout(params, dynamic_cast<FATProcessor*>(source));
}

void FAT32Processor::CalculateParameters(const FormatParameters& params, FSProcessor* source) {
  CalculateLayout(params, dynamic_cast<FATProcessor*>(source));
}

void FATProcessor::CalculateLayout(const FormatParameters& params, FATProcessor* source) {
  const bool fat32 = IsFat32();
  if (sectorSize != 512) throw Error(ErrFormatImpossible);
  if (source) {
    peerKind = source->GetType();
    if (peerKind != kFsFat16 && peerKind != kFsFat32) throw Error(ErrResizeImpossible);
    std::memcpy(clustersAtSize, source->clustersAtSize, sizeof clustersAtSize);
    rootEntriesUsed = source->rootEntriesUsed;
    // A 512-byte sector holds 16 entries, so 17 used entries need 2 sectors.
    rootSectorsNeeded = (rootEntriesUsed + 15) / 16;
  }
  reservedSectors = params.reservedSectors;
  if (reservedSectors == 0)
    reservedSectors = fat32 ? 32 : (source && source->GetType() == kFsFat16 ? source->reservedSectors : 1);
  uint32_t fats = params.fatCount ? params.fatCount : (source ? source->fatCount : 2);
  if (fats >= 128) throw Error(ErrFormatImpossible);
  fatCount = static_cast<uint8_t>(fats);

  if (!fat32) {
    // The boot sector stores the root entry count in 16 bits: 4095 sectors give 65520 entries,
    // while 4096 would give 65536.
    if (params.rootDirSectors >= 4096) throw Error(ErrFormatImpossible);
    if (rootSectorsNeeded >= 4096) throw Error(ErrResizeImpossible);
    rootDirSectors = params.rootDirSectors;
    if (rootDirSectors == 0) rootDirSectors = std::max<uint32_t>(rootSectorsNeeded, 32);
    if (rootDirSectors < rootSectorsNeeded) {
      if (params.exactLayout) throw Error(ErrResizeImpossible);
      rootDirSectors = rootSectorsNeeded;
    }
  } else {
    rootDirSectors = 0;
  }

  // Sectors per cluster.
  bool capped = false;
  uint32_t clusters = 0;
  // Leaves sectorsPerBlock at the size just tried, because ComputeClusterCount reads it from the
  // member. The chosen size must therefore be counted again after any search.
  auto countAt = [&](uint32_t spc, FATProcessor* from, bool& wasCapped) {
    sectorsPerBlock = spc;
    return ComputeClusterCount(params, from, wasCapped);
  };
  auto fitsWithoutSource = [&]() {
    for (uint32_t spc = 128; spc >= 1; spc /= 2) {
      bool c = false;
      if ((spc < 128 || params.allowLargeClusters) && countAt(spc, nullptr, c)) return true;
    }
    return false;
  };
  uint32_t chosen = 0;
  if (params.clusterSize) {
    uint32_t spc = params.clusterSize;
    if ((spc & (spc - 1)) != 0 || spc > 128) throw Error(ErrFormatImpossible);
    if (spc == 128 && !params.allowLargeClusters) throw Error(ErrFormatImpossible);
    chosen = spc;
  } else {
    uint64_t bestCost = UINT64_MAX;
    uint32_t smallestUncapped = 0, largestFitting = 0;
    for (uint32_t spc = params.allowLargeClusters ? 128 : 64; spc >= 1; spc /= 2) {
      bool c = false;
      uint32_t n = countAt(spc, source, c);
      if (n == 0) continue;
      if (params.minimalSize) {
        // Reserved and root sectors are the same for every candidate, so only clusters and tables
        // are compared.
        uint64_t cost = uint64_t{n} * spc + uint64_t{fatCount} * FATSectorsNeeded(n);
        if (cost <= bestCost) {  // ties go to the smaller size
          bestCost = cost;
          chosen = spc;
        }
      } else if (!fat32) {
        if (!largestFitting) largestFitting = spc;
        // Sizes are tried in descending order, so the last uncapped one wins. For 1,000,000
        // sectors, 16 per cluster gives about 62,000 clusters, while 8 hits the cap and would
        // waste space, so 16 is kept.
        if (!c) smallestUncapped = spc;
      } else if (!chosen) {
        chosen = spc;
      } else if (spc >= 8 && !c && (n <= 0x200000 || spc >= 64)) {
        chosen = spc;
      }
    }
    if (!params.minimalSize && !fat32) chosen = smallestUncapped ? smallestUncapped : largestFitting;
    // A second search without the source tells whether its data or the partition itself is the
    // obstacle.
    if (!chosen) throw Error(source && fitsWithoutSource() ? ErrResizeImpossible : ErrFormatImpossible);
  }
  clusters = countAt(chosen, source, capped);
  if (clusters == 0) {
    bool c = false;
    throw Error(source && countAt(chosen, nullptr, c) ? ErrResizeImpossible : ErrFormatImpossible);
  }
  sectorsPerBlock = chosen;
  const uint32_t spc = chosen;

  uint32_t needed = 1;
  if (source) {
    // Must follow the final countAt, since the source derives its ratio from this object's
    // sectorsPerBlock.
    source->PrepareClusterRatio(*this);
    needed = NeededClustersAt(*source, spc);
  }
  fatSectors = FATSectorsNeeded(clusters);
  firstDataSector = reservedSectors + fatCount * fatSectors + rootDirSectors;
  if (uint64_t{firstDataSector} + uint64_t{clusters} * spc > partitionSectors) throw Error(ErrFormatImpossible);
  if (clusters < needed) throw Error(ErrResizeImpossible);

  // On the source's own device, shift the cluster area so that destination
  // clusters fall on source units that can then stay where they are.
  if (!params.exactLayout) {
    uint32_t tail = partitionSectors - (firstDataSector + clusters * spc);
    uint32_t maximumPad;
    if (!fat32) {
      uint32_t limit = 4095 - rootDirSectors;
      uint32_t spare = 0;
      if (clusters > needed) {
        // Dropping a cluster can add up to r sectors to the pad below, so r is held back to keep
        // the root directory within 4095 sectors.
        uint32_t r = (fatCount * (fatSectors - FATSectorsNeeded(clusters - 1))) % spc;
        spare = r < limit ? limit - r : 0;
      }
      maximumPad = std::min(std::max(spare, tail), limit);
    } else {
      // When every cluster is needed none can be given up, so the pad may use only the sectors
      // left over at the end.
      maximumPad = clusters == needed ? tail : spc;
    }
    uint32_t pad = ComputeCopyAlignment(source, maximumPad, clusters);
    if (pad > tail) {
      // Giving up the last cluster shortens the tables; the pad makes up for it.
      --clusters;
      // Adding the freed table sectors keeps the data start at the same offset modulo spc. With
      // spc 8, pad 5 and 2 freed sectors, the new pad is 7 and the data area starts exactly where
      // pad 5 would have put it.
      pad = (fatCount * (fatSectors - FATSectorsNeeded(clusters)) + pad) % spc;
    }
    if (fat32) reservedSectors += pad;
    else rootDirSectors += pad;
  }

  blockCount = clusters;
  fatSectors = FATSectorsNeeded(clusters);
  firstDataSector = reservedSectors + fatCount * fatSectors + rootDirSectors;
  progressTotal = firstDataSector;
  sectorCount = firstDataSector + clusters * spc;
  freeBlocks = clusters;
  badBlocks = 0;
  dataAlignment = (startSector + firstDataSector) % spc;
  hiddenSectors = startSector - params.hiddenBase;
  // The new system area is written whatever lies under it: a bad source
  // cluster there cannot be kept out of the way.
  if (source && SameDeviceAs(*source) &&
      (source->GetRangeState(startSector, firstDataSector) & kRangeBad))
    throw Error(ErrFormatImpossible);

  if (source) {
    neededClusters = needed;
    freeBlocks -= needed;
    std::memcpy(label, source->label, 11);
    fileCount = source->fileCount;
    directoryCount = source->directoryCount;
    dataBytes = source->dataBytes;
    bootSystemKind = source->bootSystemKind;
    if (!params.newSerial) std::memcpy(volumeId, source->volumeId, 4);
  } else if (fat32) {
    // A fresh FAT32 volume keeps its root in cluster index 0, so one cluster is already taken and
    // its sectors count towards the progress total.
    neededClusters = 1;
    rootCluster = 0;
    progressTotal += spc;
    freeBlocks -= 1;
  }
  // Has to come after the source's label was copied, or that copy would overwrite the new text.
  if (params.setLabel) {
    SetLabelChars(params.label);
    if (source) source->SetLabelChars(params.label);
  }
}

void FATProcessor::PrepareClusterRatio(FATProcessor& destination) {
  peerKind = destination.GetType();
  splitFactor = 1;
  mergeFactor = 1;
  uint32_t mine = sectorsPerBlock, theirs = destination.sectorsPerBlock;
  if (theirs < mine) {
    if (mine % theirs) throw Error(ErrResizeImpossible);
    splitFactor = mine / theirs;
    // Copy units are numbered cluster by cluster times splitFactor, which must stay within 32
    // bits. A split by 8 allows at most 536,870,911 source clusters.
    if (0xFFFFFFFCu / splitFactor < blockCount) throw Error(ErrResizeImpossible);
  } else {
    if (theirs % mine) throw Error(ErrResizeImpossible);
    mergeFactor = theirs / mine;
  }
  if (mergeFactor > 1 && device) {
    groupStart.Resize(usedCount);
    // Walks each chain from an entry whose predecessor value is 2 and marks every mergeFactor-th
    // cluster. A chain of 10 merged by 4 is marked at positions 0, 4 and 8, one mark per
    // destination cluster. The walk stops only at a negative link, so chains must be free of
    // cycles by now.
    for (uint32_t i = 0; i < usedCount; ++i) {
      if (predecessor.get(i) != 2) continue;
      uint32_t along = 0;
      for (int32_t at = static_cast<int32_t>(i); at >= 0; at = LinkOf(at), ++along)
        if (along % mergeFactor == 0) groupStart.Set(at);
    }
  }
}

}  // namespace volcore
