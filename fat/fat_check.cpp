// fat_check.cpp --- FAT check: table load, chain verification and directory walk
//
// Notes: the check trusts nothing it reads. Every link must name a used cluster
// inside the volume before it is followed, every chain is measured against
// usedCount before it sizes a buffer, and a directory entry may name a chain
// head only once, so a damaged volume ends in one of the damage errors rather
// than in a loop or an oversized allocation.
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "fat/fat_processor.h"
#include "library/endian.h"

namespace volcore {

using namespace fatdisk;

// Verifies a FAT volume and gathers the counts a resize needs. Check loads the active table, packs
// its links into nextLink by internal number (the rank among used clusters), then derives
// predecessor, which allows each cluster one incoming link. WalkDirectoryTree takes directories
// from a queue and ParseDirectory claims the chain each entry names, queueing subdirectories and
// passing files to CheckFileChain. A full check ends by looking for chain heads that no entry
// claimed; a quick one counts chains from the table and parses only the root.
void FATProcessor::Check(bool quick, bool fromImage, const PartitionInformation* cached) {
  fastMode = quick;
  {
    CompactBlockArray table;
    table.Resize(blockCount, blockCount);
    ReadFAT(table, activeFat);

    usedClusters.Resize(blockCount);
    for (uint32_t c = 0; c < blockCount; ++c)
      if (table.Get(c) != kLinkFree) usedClusters.Set(c);
    // Has to follow the filling of usedClusters, since usedCount and InternalOf below depend on
    // it.
    BuildUsedRank();
    freeBlocks = blockCount - usedCount;
    if (IsFat32()) rootInternal = usedClusters.Test(rootCluster) ? static_cast<int32_t>(InternalOf(rootCluster)) : -3;

    // Stored links are 1 for bad, 2 for end and internal number + 3 otherwise. With clusters 4, 5
    // and 9 in use, a link from 4 to 9 is stored as 2 + 3 = 5.
    nextLink.Resize(usedCount, usedCount + 2);
    uint32_t i = 0;
    for (uint32_t c = 0; c < blockCount; ++c) {
      if (!usedClusters.Test(c)) continue;
      int32_t link = table.Get(c);
      if (link == kLinkBad) {
        nextLink.set(i, 1);
      } else if (link == kLinkEnd) {
        nextLink.set(i, 2);
      } else {
        if (!usedClusters.Test(link)) throw Error(ErrClusterChain);
        nextLink.set(i, InternalOf(link) + 3);
      }
      ++i;
    }

    // The table still holds the active copy here, which is what the other copies are compared
    // with.
    if (!quick && !fromImage && !cached && fatsMirrored) {
      for (uint32_t copy = 0; copy < fatCount; ++copy)
        if (copy != activeFat) ReadFAT(table, copy);
    }
  }

  // Values are 0 for no predecessor, 1 for bad, 2 for a head claimed by a directory, and internal
  // number + 3 for a link.
  predecessor.Resize(usedCount, usedCount + 2);
  badBlocks = 0;
  for (uint32_t i = 0; i < usedCount; ++i) {
    int32_t link = LinkOf(i);
    if (link == kLinkBad) {
      if (predecessor.get(i) != 0) throw Error(ErrClusterChain);
      predecessor.set(i, 1);
      ++badBlocks;
    } else if (link >= 0) {
      uint32_t n = static_cast<uint32_t>(link);
      // A second link into a cluster is a cross-link. With this ruled out, a walk from a cluster
      // without predecessor cannot enter a loop.
      if (n == i || predecessor.get(n) != 0) throw Error(ErrClusterChain);
      predecessor.set(n, i + 3);
    }
  }

  std::memset(clustersAtSize, 0, sizeof clustersAtSize);
  directoryCount = 0;
  fileCount = 0;
  dataBytes = 0;

  if (quick) {
    // 0x7FFFFF sectors are 4294966784 bytes, the largest whole-sector size that fits the 32-bit
    // argument below.
    uint32_t limit = 0x7FFFFF / sectorsPerBlock;
    for (uint32_t j = 0; j < usedCount; ++j) {
      if (predecessor.get(j) != 0 || static_cast<int32_t>(j) == rootInternal) continue;
      uint32_t clusters = 1;
      for (int32_t link = LinkOf(j); link >= 0; link = LinkOf(link)) {
        if (++clusters > limit) throw Error(ErrInvalidFileSize);
      }
      CheckFileChain(ClusterOf(j), clusters * sectorsPerBlock * 512, false);
    }
  } else {
    // One-sector clusters need no fill count, so a single bit per cluster is enough to record
    // directory lengths.
    if (sectorsPerBlock == 1) {
      dirSectorBits.Resize(usedCount);
    } else {
      sectorUse.Resize(usedCount, sectorsPerBlock - 1);
      if (badBlocks)
        for (uint32_t i = 0; i < usedCount; ++i)
          if (predecessor.get(i) == 1) sectorUse.set(i, sectorsPerBlock - 1);
    }
    directoryClusters.Resize(usedCount);
  }

  WalkDirectoryTree();

  if (!quick)
    for (uint32_t i = 0; i < usedCount; ++i)
      if (predecessor.get(i) == 0) throw Error(ErrLostClusters);
}

void FATProcessor::CheckFileChain(int32_t first, uint32_t size, bool isDirectory) {
  // ParseDirectory passes 32 bytes per entry, so this recovers the entry count.
  if (first == rootCluster) rootEntriesUsed = size / 32;
  if (isDirectory) {
    ++directoryCount;
  } else {
    ++fileCount;
    dataBytes += size;
  }
  // 64 bits: a file of 4 GiB - 511 bytes or more has 2^23 sectors.
  uint32_t sectors = static_cast<uint32_t>((uint64_t{size} + 511) / 512);
  const uint32_t totalSectors = sectors;
  for (int k = 0; k < 8; ++k) {
    // Slot k sums the clusters needed at 2^k sectors each: 5 sectors add 5, 3, 2, 1 and so on.
    clustersAtSize[k] += sectors;
    sectors = (sectors + 1) / 2;
  }
  if (first == -2 || fastMode) return;
  uint32_t i = InternalOf(static_cast<uint32_t>(first));
  const uint32_t spc = sectorsPerBlock;

  if (isDirectory) {
    if (totalSectors == 0) throw Error(fat_errors::kZeroSizeDirectory);
    if (IsFat32() && first == rootCluster) return;
    // The length less one is spread over the chain, in the form DirectoryClusters reads back: with
    // 8 sectors per cluster, 21 sectors give 20, stored as digits 4 and 2 (4 + 2 * 8). With
    // one-sector clusters, 20 bits are set instead.
    uint32_t rest = totalSectors - 1;
    int32_t at = static_cast<int32_t>(i);
    if (spc == 1) {
      // The walk measured this chain, so it has at least `totalSectors` clusters.
      for (uint32_t n = 0; n < rest && at >= 0; ++n, at = LinkOf(at)) dirSectorBits.Set(at);
    } else {
      for (; rest != 0 && at >= 0; at = LinkOf(at)) {
        sectorUse.set(at, rest % spc);
        rest /= spc;
      }
    }
    return;
  }

  uint32_t remaining = totalSectors;
  int32_t at = static_cast<int32_t>(i);
  int32_t last = kLinkFree;  // a chain with no sectors to hold is always wrong
  while (remaining > 0 && at >= 0) {
    uint32_t take = remaining < spc ? remaining : spc;
    if (spc > 1) sectorUse.set(at, take - 1);
    remaining -= take;
    last = LinkOf(at);
    at = last;
  }
  // The chain must end exactly where the size does: a short one leaves sectors over, a long one a
  // last link that is not the end.
  if (remaining != 0 || last != kLinkEnd) throw Error(ErrInvalidFileSize);
}

void FATProcessor::WalkDirectoryTree() {
  LoadRootDirectory();
  uint32_t sweep = 0;
  std::vector<uint8_t> buffer;
  const uint32_t spc = sectorsPerBlock;
  while (directoryQueue) {
    // The next directory at or after the sweep position, wrapping to the lowest.
    QueuedDirectory** best = &directoryQueue;
    // Unsigned subtraction makes clusters behind the sweep look far away: with sweep 100, cluster
    // 90 is 4294967286 off and 300 only 200, so 300 goes first.
    for (QueuedDirectory** p = &directoryQueue; *p; p = &(*p)->next)
      if ((*p)->cluster - sweep < (*best)->cluster - sweep) best = p;
    QueuedDirectory* node = *best;
    *best = node->next;
    uint32_t c = node->cluster;
    int32_t parent = node->parent;
    delete node;

    if (c >= blockCount || !usedClusters.Test(c)) throw Error(fat_errors::kFreeBlockInQueue);
    uint32_t first = InternalOf(c);
    if (predecessor.get(first) != 2) throw Error(fat_errors::kInvalidBlockInQueue);
    uint32_t clusters = ChainLength(first, fat_errors::kCycleInFat);
    if (clusters > 0x7FFFFF / spc) throw Error(ErrNotEnoughMemory);
    size_t bytes = size_t{clusters} * spc * 512;
    if (buffer.size() < bytes) buffer.resize(bytes);

    // Runs of clusters adjacent on disk are read with one request.
    uint32_t done = 0;
    int32_t at = static_cast<int32_t>(first);
    uint32_t lastCluster = c;
    while (at >= 0) {
      uint32_t runStart = ClusterOf(at);
      uint32_t run = 1;
      int32_t next = LinkOf(at);
      // Consecutive internal numbers can still have free clusters between them on disk, so the
      // next disk cluster must be in use as well.
      while (next == at + 1 && runStart + run < blockCount && usedClusters.Test(runStart + run)) {
        at = next;
        next = LinkOf(at);
        ++run;
      }
      ReadSectors(firstDataSector + runStart * spc, run * spc, buffer.data() + size_t{done} * spc * 512);
      done += run;
      lastCluster = runStart + run - 1;
      at = next;
    }
    ParseDirectory(buffer.data(), clusters * spc * 16, static_cast<int32_t>(c), parent);
    sweep = lastCluster;
  }
}

void FATProcessor::ParseDirectory(const uint8_t* entries, uint32_t count, int32_t dir, int32_t parent) {
  // One slot is reserved for the root's label, which is why a label found there is not counted;
  // other directories restart at 2 for their dot entries.
  uint32_t counted = 1;
  uint32_t index = 0;
  if (dir != rootCluster) {
    if (fastMode) throw Error(fat_errors::kParseInFastMode);
    auto isDot = [&](const uint8_t* e, const char* name, int32_t target) {
      uint8_t attr = e[kDirAttributes];
      return std::memcmp(e + kDirName, name, 11) == 0 && (attr & kAttrDirectory) && !(attr & kAttrVolume) &&
             GetEntryFirstBlock(e) == target;
    };
    if (count < 2 || !isDot(entries, ".          ", dir) || !isDot(entries + 32, "..         ", parent))
      throw Error(ErrDirectoryCorrupted);
    counted = 2;
    index = 2;
  }
  if (!fastMode && dir >= 0) {
    for (int32_t at = static_cast<int32_t>(InternalOf(dir)); at >= 0; at = LinkOf(at)) directoryClusters.Set(at);
  }

  for (; index < count; ++index) {
    const uint8_t* e = entries + size_t{index} * 32;
    if (e[0] == kEntryEnd) break;
    if (e[0] == kEntryDeleted) continue;
    uint8_t attr = e[kDirAttributes];
    if ((attr & kAttrVolume) && attr != kAttrLongName && dir == rootCluster) {
      SetLabelChars(e + kDirName);
      continue;
    }
    ++counted;
    if (attr & kAttrVolume) continue;
    bool isDir = attr & kAttrDirectory;
    uint32_t size = le::get32(e + kDirFileSize);
    int32_t first = GetEntryFirstBlock(e);
    if (first == -1) {
      if (isDir) throw Error(ErrDirectoryCorrupted);
      if (size != 0) throw Error(ErrInvalidFileSize);
      ++fileCount;
      continue;
    }
    if (first < 0 || static_cast<uint32_t>(first) >= blockCount || !usedClusters.Test(first))
      throw Error(ErrDirectoryCorrupted);
    uint32_t internal = InternalOf(first);
    // Nonzero means the cluster lies inside a chain, is bad or was already named by another entry.
    if (predecessor.get(internal) != 0) throw Error(ErrDirectoryCorrupted);
    predecessor.set(internal, 2);
    if (isDir) {
      if (size != 0) throw Error(ErrDirectoryCorrupted);
      if (!fastMode) PushDirectory(first, dir);
    } else if (!fastMode) {
      CheckFileChain(first, size, false);
    }
  }
  CheckFileChain(dir, counted * 32, true);
}

}  // namespace volcore
