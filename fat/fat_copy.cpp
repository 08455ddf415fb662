// fat_copy.cpp --- FAT resize and conversion copy (CopyFrom)
//
// Notes: the destination is laid out packed: every chain the source's
// directories name (the root first) gets the next free clusters from the
// start of the new cluster area, so a chain is contiguous and a cluster's
// internal index equals its cluster index. Directories are converted with
// CopyDirectory through a block map that holds, for each chain head's copy
// unit (or merge group), its destination cluster + 3; only live entries move,
// so directory chains can shrink. File data moves in runs of adjacent source
// clusters through one buffer of at most GetMaxBufferSize bytes.
//
// The copy never overwrites a source sector it still has to read only because
// it refuses to run where the two partitions share sectors of one device.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/error.h"
#include "fat/cluster_rank.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "fat/fat_processor.h"

namespace volcore {

namespace {

struct PlannedChain {
  uint32_t head;        // source internal index of the chain's first cluster
  bool directory;
  bool root;            // the source's root directory (chain or fixed area)
  uint32_t sectors;     // sectors of data the copy keeps
  uint32_t destFirst;   // first destination cluster
  uint32_t destCount;   // destination clusters
};

}  // namespace

uint32_t FATProcessor::GetFirstBlockIndex(uint32_t internal) const {
  if (!groupStart.Test(internal)) throw Error(fat_errors::kNonFirstBlock);
  return RankBelow(*groupRank, internal);
}

int64_t FATProcessor::GetNextBlock(uint32_t unit) const {
  if (mergeFactor <= 1) {
    uint32_t internal = unit / splitFactor;
    if (unit % splitFactor + 1 < splitFactor) return unit + 1;
    int32_t link = LinkOf(internal);
    if (link == kLinkEnd) return -1;
    if (link < 0 || static_cast<uint32_t>(link) >= usedCount) throw Error(fat_errors::kNextBlock2);
    return int64_t{link} * splitFactor;
  }
  if (!groupStart.Test(unit)) throw Error(fat_errors::kNextOfNonFirst);
  int32_t at = static_cast<int32_t>(unit);
  for (uint32_t k = 0; k < mergeFactor; ++k) {
    int32_t link = LinkOf(at);
    if (link == kLinkEnd) return -1;
    if (link < 0 || static_cast<uint32_t>(link) >= usedCount) throw Error(fat_errors::kNextBlock1);
    at = link;
  }
  return at;
}

void FATProcessor::CopyFrom(FSProcessor& sourceBase) {
  FATProcessor* fatSource = dynamic_cast<FATProcessor*>(&sourceBase);
  if (!fatSource) throw Error(ErrResizeImpossible);
  FATProcessor& source = *fatSource;
  if (OverlapsOnDevice(source)) throw Error(ErrResizeImpossible);

  InitNewLayout();
  if (peerKind == GetType()) {
    uint32_t keep = std::min(source.reservedSectors, reservedSectors);
    source.ReadSectors(0, keep, reservedArea.get());
  }

  // Group numbering of a merging copy.
  if (source.mergeFactor > 1) source.groupRank = std::make_unique<BitmapRankIndex>(source.groupStart);
  uint32_t groups = source.mergeFactor > 1 ? source.groupStart.CountSet() : source.usedCount * source.splitFactor;
  BlockArray map;
  map.Resize(groups ? groups : 1, MaxClustersOfKind(GetType()) + 3);
  auto headUnit = [&](uint32_t internal) {
    return source.mergeFactor > 1 ? source.GetFirstBlockIndex(internal) : internal * source.splitFactor;
  };

  // Plan: the root first, then every chain a directory entry names, in source order.
  const uint32_t srcSpc = source.sectorsPerBlock;
  const uint32_t dstSpc = sectorsPerBlock;
  auto dirSectors = [&](uint32_t head) -> uint32_t {
    // The check recorded s - 1 along the chain: bits (one sector per cluster) or base-spc digits.
    uint64_t value = 0, weight = 1;
    for (int32_t at = static_cast<int32_t>(head); at >= 0; at = source.LinkOf(at)) {
      if (srcSpc == 1) {
        if (!source.dirSectorBits.Test(at)) break;
        ++value;
      } else {
        value += uint64_t{source.sectorUse.get(at)} * weight;
        weight *= srcSpc;
        if (weight > (uint64_t{1} << 40)) break;
      }
    }
    return static_cast<uint32_t>(value + 1);
  };
  auto fileSectors = [&](uint32_t head) -> uint32_t {
    uint64_t total = 0;
    for (int32_t at = static_cast<int32_t>(head); at >= 0; at = source.LinkOf(at))
      total += srcSpc == 1 ? 1 : source.sectorUse.get(at) + 1;
    return static_cast<uint32_t>(total);
  };

  std::vector<PlannedChain> plan;
  const bool srcFixedRoot = source.rootCluster == -2;
  if (srcFixedRoot) {
    plan.push_back({0, true, true, (source.rootEntriesUsed + 15) / 16, 0, 0});
  } else if (source.rootInternal >= 0) {
    plan.push_back({static_cast<uint32_t>(source.rootInternal), true, true, (source.rootEntriesUsed + 15) / 16, 0, 0});
  }
  for (uint32_t i = 0; i < source.usedCount; ++i) {
    if (source.predecessor.get(i) != 2 || static_cast<int32_t>(i) == source.rootInternal) continue;
    bool isDir = source.directoryClusters.Test(i);
    plan.push_back({i, isDir, false, isDir ? dirSectors(i) : fileSectors(i), 0, 0});
  }

  uint32_t next = 0;
  for (PlannedChain& chain : plan) {
    if (chain.root && !IsFat32()) continue;  // goes into the fixed root area
    chain.destCount = std::max<uint32_t>(1, (chain.sectors + dstSpc - 1) / dstSpc);
    if (next + chain.destCount > blockCount || next + chain.destCount < next)
      throw Error(fat_errors::kNotEnoughBlocks);
    chain.destFirst = next;
    next += chain.destCount;
    if (chain.root) rootCluster = static_cast<int32_t>(chain.destFirst);
    else map.set(headUnit(chain.head), chain.destFirst + 3);
  }
  if (IsFat32() && plan.empty()) throw Error(fat_errors::kNoRootBlock);

  usedClusters.SetRange(0, next, true);
  BuildUsedRank();
  nextLink.Resize(usedCount, usedCount + 2);
  for (const PlannedChain& chain : plan) {
    for (uint32_t k = 0; k < chain.destCount; ++k)
      nextLink.set(chain.destFirst + k, k + 1 < chain.destCount ? chain.destFirst + k + 1 + 3 : 2);
  }
  freeBlocks = blockCount - usedCount - badBlocks;
  progressTotal = firstDataSector + usedCount * dstSpc;
  source.copyActive = 1;

  // Move the data.
  const size_t srcClusterBytes = size_t{srcSpc} * 512;
  const size_t dstClusterBytes = size_t{dstSpc} * 512;
  const size_t bufferBytes = std::max<size_t>(GetMaxBufferSize(), std::max(srcClusterBytes, dstClusterBytes));
  std::vector<uint8_t> buffer(bufferBytes);
  for (const PlannedChain& chain : plan) {
    progress(sectorsWritten, progressTotal);
    if (chain.directory) {
      size_t entries = size_t{chain.destCount} * dstSpc * 16;
      std::vector<uint8_t> converted;
      if (chain.root && srcFixedRoot) {
        if (!IsFat32()) {
          std::vector<uint8_t> root(size_t{rootDirSectors} * 512);
          source.ReadSpecialRoot(root.data(), rootDirSectors * 16, &map);
          WriteSpecialRoot(root.data(), rootDirSectors * 16);
          continue;
        }
        converted.assign(entries * 32, 0);
        source.ReadSpecialRoot(converted.data(), static_cast<uint32_t>(entries), &map);
      } else {
        uint32_t clusters = source.ChainLength(chain.head, fat_errors::kCycleInFat);
        std::vector<uint8_t> raw(size_t{clusters} * srcClusterBytes);
        size_t k = 0;
        for (int32_t at = static_cast<int32_t>(chain.head); at >= 0; at = source.LinkOf(at), ++k)
          source.ReadSectors(source.firstDataSector + source.ClusterOf(at) * srcSpc, srcSpc,
                             raw.data() + k * srcClusterBytes);
        uint32_t rawEntries = clusters * srcSpc * 16;
        if (chain.root && !IsFat32()) {
          std::vector<uint8_t> root(size_t{rootDirSectors} * 512);
          source.CopyDirectory(raw.data(), rawEntries, root.data(), rootDirSectors * 16, &map, true);
          WriteSpecialRoot(root.data(), rootDirSectors * 16);
          continue;
        }
        converted.assign(entries * 32, 0);
        source.CopyDirectory(raw.data(), rawEntries, converted.data(), static_cast<uint32_t>(entries), &map,
                             chain.root);
      }
      WriteSectors(firstDataSector + chain.destFirst * dstSpc, chain.destCount * dstSpc, converted.data());
      continue;
    }

    // File data: runs of adjacent full source clusters, flushed as whole destination clusters.
    size_t filled = 0;
    uint32_t written = 0;  // destination clusters written so far
    auto flush = [&](bool last) {
      size_t whole = last ? (filled + dstClusterBytes - 1) / dstClusterBytes : filled / dstClusterBytes;
      if (whole == 0) return;
      if (last) std::memset(buffer.data() + filled, 0, whole * dstClusterBytes - filled);
      WriteSectors(firstDataSector + (chain.destFirst + written) * dstSpc, static_cast<uint32_t>(whole) * dstSpc,
                   buffer.data());
      written += static_cast<uint32_t>(whole);
      size_t rest = last ? 0 : filled - whole * dstClusterBytes;
      std::memmove(buffer.data(), buffer.data() + whole * dstClusterBytes, rest);
      filled = rest;
    };
    auto usedOf = [&](int32_t internal) { return srcSpc == 1 ? 1u : source.sectorUse.get(internal) + 1; };
    int32_t at = static_cast<int32_t>(chain.head);
    while (at >= 0) {
      if (filled + srcClusterBytes > bufferBytes) flush(false);
      uint32_t cluster = source.ClusterOf(at);
      uint32_t used = usedOf(at);
      uint32_t run = 1;
      int32_t link = source.LinkOf(at);
      // Extend over following clusters that sit next to each other on disk; only
      // a file's last cluster can be partly used.
      while (used == srcSpc && link == at + 1 && cluster + run < source.blockCount &&
             source.usedClusters.Test(cluster + run) && filled + (run + 1) * srcClusterBytes <= bufferBytes) {
        at = link;
        link = source.LinkOf(at);
        used = usedOf(at);
        ++run;
      }
      uint32_t sectors = (run - 1) * srcSpc + used;
      source.ReadSectors(source.firstDataSector + cluster * srcSpc, sectors, buffer.data() + filled);
      filled += size_t{sectors} * 512;
      at = link;
    }
    flush(true);
    if (written != chain.destCount) throw Error(fat_errors::kSecondPass);
  }
  progress(sectorsWritten, progressTotal);

  // The boot-manager record moves with the chain whose first cluster holds it.
  uint32_t address = source.bootSectorAddress;
  bootSectorAddress = 0;
  if (address == source.startSector && address != 0) {
    bootSectorAddress = startSector;
  } else if (address >= source.startSector + source.firstDataSector) {
    uint32_t rel = address - source.startSector - source.firstDataSector;
    if (rel % srcSpc == 0 && rel / srcSpc < source.blockCount && source.usedClusters.Test(rel / srcSpc)) {
      uint32_t internal = source.InternalOf(rel / srcSpc);
      for (const PlannedChain& chain : plan)
        if (!chain.root && chain.head == internal) bootSectorAddress = startSector + firstDataSector + chain.destFirst * dstSpc;
    }
  }
  WriteSystemArea();
}

}  // namespace volcore
