// reiserfs_layout.cpp --- geometry of a new or resized ReiserFS volume, the in-place
// resize and the relocation window of a copy on one device
//
// A window is the stretch where source and destination data areas overlap on
// the same sectors: used blocks there stay put and only its free positions
// take blocks from elsewhere, so a move or resize on one disk rewrites as
// little as it can.
#include <algorithm>

#include "reiserfs/reiserfs_errors.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

uint32_t ReiserFSProcessor::ReiserUsedBlocks() const {
  const uint32_t bitmaps = BitmapCount();
  if (blockCount < bitmaps + freeBlocks) return 0;
  return blockCount - bitmaps - freeBlocks;
}

void ReiserFSProcessor::CalculateParameters(const FormatParameters& params, FSProcessor* sourceBase) {
  ReiserFSProcessor* source = nullptr;
  if (sourceBase) {
    if (sourceBase->GetType() != kFsReiser) throw Error(ErrResizeImpossible);
    source = static_cast<ReiserFSProcessor*>(sourceBase);
  }
  const ErrorEntry& fail = source ? ErrResizeImpossible : ErrFormatImpossible;
  const uint32_t bs = source ? source->BlockSize() : 4096;
  if (bs % sectorSize != 0) throw Error(fail);
  const uint32_t spb = bs / sectorSize;
  if (params.clusterSize != 0 && spb != params.clusterSize) throw Error(fail);
  sectorsPerBlock = spb;
  sbBlock = 65536 / bs;
  blockCount = (partitionSectors / spb) & ~7u;
  if (blockCount == 0) throw Error(ErrFormatImpossible);

  uint32_t need;
  if (source) {
    firstAfterJournal = source->firstAfterJournal;
    journalSize = source->journalSize;
    need = source->ReiserUsedBlocks();
    fileCount = source->fileCount;
    directoryCount = source->directoryCount;
    counters = source->counters;
  } else {
    firstAfterJournal = sbBlock + 8195;
    need = firstAfterJournal;
    journalSize = 8192;
    endOfUsed = firstAfterJournal + 1;
  }
  // The journal must end inside the first bitmap group.
  if (firstAfterJournal > BitsPerBitmap() || blockCount <= firstAfterJournal) throw Error(fail);

  freeBlocks = 0;
  uint32_t have = ReiserUsedBlocks();
  if (have < need) throw Error(fail);
  if (params.minimalSize) {
    // Fewer blocks may need one bitmap block less: repeat until exact.
    while (have > need) {
      blockCount -= have - need;
      have = ReiserUsedBlocks();
    }
    sectorCount = blockCount * spb;
  }
  freeBlocks = have - need;

  if (!source || source->device != device || device == nullptr) {
    sectorCount = blockCount * spb;
    return;
  }
  int64_t d = int64_t{source->startSector % spb} - int64_t{startSector % spb};
  if (d != 0 && params.exactLayout) {
    sectorCount = blockCount * spb;
    return;
  }
  if (d < 0) d += spb;
  const uint32_t shift = static_cast<uint32_t>(d);

  // In place: the blocks already sit where the new volume needs them.
  if (startSector + shift == source->startSector && sectorCount >= shift &&
      (sectorCount - shift) / spb >= source->endOfUsed) {
    startSector += shift;
    partitionSectors -= shift;
    endOfUsed = source->endOfUsed;
    blockCount = (sectorCount - shift) / spb;
    freeBlocks = 0;
    have = ReiserUsedBlocks();
    if (have < need) throw Error(reiser_errors::kSafeShrinkBlocks);
    freeBlocks = have - need;
    sectorCount = blockCount * spb;
    return;
  }

  const uint32_t savedCount = blockCount;
  const uint32_t savedFree = freeBlocks;
  try {
    if (sectorCount < shift) throw FittingImpossible();
    blockCount = (sectorCount - shift) / spb;
    freeBlocks = 0;
    have = ReiserUsedBlocks();
    if (have < need) throw FittingImpossible();
    freeBlocks = have - need;

    const uint64_t start = uint64_t{startSector} + shift;
    const uint64_t l = uint64_t{firstAfterJournal} * spb + std::max<uint64_t>(start, source->startSector);
    const uint64_t m = std::min<uint64_t>(uint64_t{source->startSector} + source->sectorCount,
                                          start + uint64_t{blockCount} * spb);
    if (l >= m) throw FittingImpossible();
    if (!source->checked) source->BuildReiserBlockBitmap();

    windowStart = static_cast<uint32_t>((l - startSector) / spb);
    windowEnd = static_cast<uint32_t>((m - startSector) / spb);
    source->windowStart = static_cast<uint32_t>((l - source->startSector) / spb);
    source->windowEnd = static_cast<uint32_t>((m - source->startSector) / spb);

    source->windowStartRank = source->Rank(source->windowStart);
    const uint32_t used = source->Rank(source->windowEnd) - source->windowStartRank;
    source->windowHoles = (windowEnd - windowStart) - used;
    uint32_t plain = used;
    for (uint32_t r = source->windowStartRank; r < source->windowStartRank + used; ++r)
      if (source->nodeBits.Test(r)) --plain;

    const uint32_t bpb = BitsPerBitmap();
    firstWindowBitmap = std::min((windowStart + bpb - 1) / bpb * bpb, windowEnd);
    source->firstWindowBitmap = firstWindowBitmap - windowStart + source->windowStart;
    for (uint64_t p = source->firstWindowBitmap; p < source->windowEnd; p += bpb) {
      const uint32_t block = static_cast<uint32_t>(p);
      if (source->usedBlocks.Test(block)) {
        ++source->movedOutCount;
        if (!source->nodeBits.Test(source->Rank(block))) --plain;
      } else {
        --source->windowHoles;
      }
    }
    // A window that keeps no unformatted block in place is not worth it.
    if (plain == 0) throw FittingImpossible();

    auto dataIndex = [&](uint32_t b) { return b - b / bpb - firstAfterJournal; };
    windowStartIndex = dataIndex(windowStart);
    windowEndIndex = dataIndex(windowEnd);
    startSector += shift;
    partitionSectors -= shift;
  } catch (const FittingImpossible&) {
    blockCount = savedCount;
    freeBlocks = savedFree;
    windowStart = windowEnd = firstWindowBitmap = 0;
    windowStartIndex = windowEndIndex = 0;
    source->windowStart = source->windowEnd = source->windowStartRank = 0;
    source->windowHoles = source->movedOutCount = source->firstWindowBitmap = 0;
  }
  sectorCount = blockCount * spb;
}

}  // namespace volcore
