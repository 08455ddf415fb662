// fat_copy.cpp --- FAT resize and conversion copy (CopyFrom)
//
// Notes: only the data in use moves. A copy unit is a source cluster, or a
// piece of one when the new clusters are smaller; with larger new clusters a
// group of consecutive chain clusters becomes one. Directories are rewritten
// with the new cluster numbers through the block map (unit or group ->
// destination cluster + 3), keeping only live entries, so their chains can
// shrink. The batches (fat_copy_batches.cpp) decide where each group lands
// and in which order data moves, so that a copy onto the source's own sectors
// never overwrites what it still has to read.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "library/bitmap_rank.h"
#include "fat/fat_copy_batches.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "fat/fat_processor.h"

namespace volcore {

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

void FATProcessor::StartCoping(const FATProcessor* destination) {
  if (destination && !SameDeviceAs(*destination)) throw Error(fat_errors::kInvalidDestDrive);
  if (mergeFactor > 1 && !groupRank) groupRank = std::make_unique<BitmapRankIndex>(groupStart);
  copyActive = 1;
  rootHandedOut = 0;
  // Every unit holding used sectors starts unread; the copy clears a unit's
  // bit when it reads it (bad clusters are never read).
  const uint32_t unit = sectorsPerBlock / splitFactor;
  const uint32_t units = usedCount * splitFactor;
  copySplitBits.Resize(units ? units : 1);
  for (uint32_t i = 0; i < usedCount; ++i) {
    if (LinkOf(i) == kLinkBad) continue;
    const uint32_t used = UsedSectorsOf(i);
    for (uint32_t p = 0; p < splitFactor && p * unit < used; ++p) copySplitBits.Set(i * splitFactor + p);
  }
}

void FATProcessor::CopyFrom(FSProcessor& sourceBase) {
  FATProcessor* fatSource = dynamic_cast<FATProcessor*>(&sourceBase);
  if (!fatSource) throw Error(ErrResizeImpossible);
  FATProcessor& source = *fatSource;

  InitNewLayout();
  if (peerKind == GetType()) {
    // The source's boot code and extra reserved sectors stay; the new BPB goes over them.
    uint32_t keep = std::min(source.reservedSectors, reservedSectors);
    source.ReadSectors(0, keep, reservedArea.get());
  }

  FATCopyBatches batches(*this, source);
  batches.Classify();
  batches.Plan();
  progressTotal += batches.ClustersToWrite() * sectorsPerBlock;
  batches.Move();
  progress(sectorsWritten, progressTotal);

  BuildUsedRank();
  freeBlocks = blockCount - usedCount;
  batches.BuildDestinationLinks();
  bootSectorAddress = batches.RelocateBootSectorAddress();
  WriteSystemArea();
}

}  // namespace volcore
