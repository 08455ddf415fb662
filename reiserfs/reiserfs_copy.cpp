// reiserfs_copy.cpp --- copy with resize: used data blocks packed in block order into the
// destination's data area (or kept in place inside a relocation window), every
// tree pointer rewritten through RemapBlock, then superblock, bitmaps and an
// empty journal written
//
// The mapping is a pure function of the source's used-block map and the two
// processors' window fields, so a block's destination is computed, never stored.
// When the two volumes overlap on one device the order of the batches keeps
// every source block readable until it has been read.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/endian.h"
#include "reiserfs/reiserfs_errors.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;
namespace errs = reiser_errors;

// ---- The mapping (on the source) ----

uint32_t ReiserFSProcessor::DataIndexToBlock(uint32_t n) const {
  const uint32_t bpb = BitsPerBitmap();
  return n + firstAfterJournal + (n + firstAfterJournal - 1) / (bpb - 1);
}

uint32_t ReiserFSProcessor::NthWindowHole(uint32_t n) const {
  // Holes in [windowStart, x): free blocks, less the free destination bitmap
  // positions, which take the new bitmap blocks. Monotonic in x: bisect.
  const uint32_t bpb = BitsPerBitmap();
  auto holesBelow = [&](uint32_t x) {
    uint32_t used = Rank(x) - windowStartRank;
    uint32_t freeBitmaps = 0;
    for (uint64_t p = firstWindowBitmap; p < x && p < windowEnd; p += bpb)
      if (!usedBlocks.Test(static_cast<uint32_t>(p))) ++freeBitmaps;
    return (x - windowStart) - used - freeBitmaps;
  };
  uint32_t lo = windowStart, hi = windowEnd;  // smallest x with holesBelow(x) > n
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (holesBelow(mid + 1) > n) hi = mid; else lo = mid + 1;
  }
  return lo;
}

uint32_t ReiserFSProcessor::DestBlockOfRank(uint32_t n) const {
  const ReiserFSProcessor& dst = *copyTarget;
  if (n < dst.windowStartIndex) return DataIndexToBlock(n);
  const uint32_t k = n - dst.windowStartIndex;
  if (k < windowHoles) return NthWindowHole(k) - windowStart + dst.windowStart;
  return DataIndexToBlock(k - windowHoles + dst.windowEndIndex);
}

namespace {

// The destination block on the same device sectors as source block b.
uint32_t SamePlace(const ReiserFSProcessor& src, const ReiserFSProcessor& dst, uint32_t b) {
  return static_cast<uint32_t>((uint64_t{b} * src.sectorsPerBlock + src.startSector - dst.startSector) /
                               src.sectorsPerBlock);
}

}  // namespace

uint32_t ReiserFSProcessor::RemapBlock(uint32_t b) const {
  if (b >= blockCount) throw Error(errs::kRemapInvalid);
  if (!usedBlocks.Test(b)) throw Error(errs::kRemapFree);
  if (b < windowStart) return DestBlockOfRank(Rank(b));
  const uint32_t bpb = BitsPerBitmap();
  if (b < windowEnd) {
    const uint32_t p = SamePlace(*this, *copyTarget, b);
    if (p % bpb != 0) return p;
    uint32_t before = 0;
    for (uint64_t q = firstWindowBitmap; q < b; q += bpb)
      if (usedBlocks.Test(static_cast<uint32_t>(q))) ++before;
    return DestBlockOfRank(windowStartRank + before);
  }
  return DestBlockOfRank(windowStartRank + movedOutCount + Rank(b) - Rank(windowEnd));
}

bool ReiserFSProcessor::BlockIsCopied(uint32_t b) const {
  if (b >= blockCount) throw Error(errs::kCopiedInvalid);
  if (!usedBlocks.Test(b)) throw Error(errs::kCopiedFree);
  if (b < windowStart || b >= windowEnd) return true;
  return SamePlace(*this, *copyTarget, b) % BitsPerBitmap() == 0;
}

void ReiserFSProcessor::UpdateReiserSuperblock(uint8_t* image) const {
  const ReiserFSProcessor& dst = *copyTarget;
  le::put32(image + sb::kBlockCount, dst.blockCount);
  le::put16(image + sb::kBitmapCount, static_cast<uint16_t>(dst.BitmapCount()));
  le::put32(image + sb::kFreeBlocks, dst.freeBlocks);
  le::put32(image + sb::kRootBlock, dst.rootBlock);
}

void ReiserFSProcessor::ReadAndRelocateNodes(uint32_t* list, uint32_t count, uint8_t* buffer) {
  ReadBlocks(list, count, buffer);
  RelocateBatch(list, count, buffer);
}

void ReiserFSProcessor::RelocateBatch(uint32_t* list, uint32_t count, uint8_t* buffer) {
  if (count == 0) return;
  const uint32_t bs = BlockSize();
  for (uint32_t i = 0; i < count; ++i) {
    if (!nodeBits.Test(Rank(list[i]))) continue;
    try {
      WalkReiserNode(buffer + uint64_t{i} * bs, true);
    } catch (const CorruptNodeError&) {
      throw Error(errs::kNodeBecameCorrupted);
    }
  }
  for (uint32_t i = 0; i < count; ++i) list[i] = RemapBlock(list[i]);
  ReiserFSProcessor& dst = *copyTarget;
  dst.WriteBlocks(list, count, buffer);
  dst.progress(dst.sectorsWritten, dst.progressTotal);
}

// ---- The copy (on the destination) ----

void ReiserFSProcessor::CopyFrom(FSProcessor& sourceBase) {
  auto& source = static_cast<ReiserFSProcessor&>(sourceBase);
  source.copyTarget = this;
  if (endOfUsed != 0) CopyInPlace(source);
  else CopyGeneral(source);
}

void ReiserFSProcessor::CopyInPlace(ReiserFSProcessor& source) {
  // Same start, every used block already in place: only the superblock and
  // the bitmaps from the old last group on change.
  const uint32_t bs = BlockSize();
  const uint32_t bpb = BitsPerBitmap();
  rootBlock = source.rootBlock;
  const uint32_t last = (blockCount - 1) / bpb;
  const uint32_t first = blockCount >= source.blockCount ? (source.blockCount - 1) / bpb : last;
  progressTotal = sectorsPerBlock * (last - first + 2);
  progress(0, progressTotal);

  std::vector<uint8_t> buffer(bs);
  source.ReadBlocks(&sbBlock, 1, buffer.data());
  source.UpdateReiserSuperblock(buffer.data());
  WriteBlocks(&sbBlock, 1, buffer.data());
  progress(sectorsWritten, progressTotal);

  auto setBits = [&](uint64_t from, bool value) {
    for (uint64_t i = from; i < bpb; ++i) {
      if (value) buffer[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      else buffer[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
    }
  };
  for (uint32_t g = first; g <= last; ++g) {
    const uint32_t base = g * bpb;
    const uint32_t where = BitmapBlockOf(base);
    if (g == first) {
      source.ReadBlocks(&where, 1, buffer.data());
      if (source.blockCount - base < bpb) setBits(source.blockCount - base, false);
      buffer[0] |= 1;
    }
    if (g == last) setBits(blockCount - base, true);
    WriteBlocks(&where, 1, buffer.data());
    progress(sectorsWritten, progressTotal);
    if (g == first) {
      std::fill(buffer.begin(), buffer.end(), 0);
      buffer[0] = 1;
    }
  }
  if (sectorsWritten != progressTotal) throw Error(errs::kCountMismatch);
}

void ReiserFSProcessor::CopyGeneral(ReiserFSProcessor& source) {
  const uint32_t bs = BlockSize();
  const uint32_t bpb = BitsPerBitmap();
  const uint32_t spb = sectorsPerBlock;
  if (!source.checked) {
    // The layout was made from the stored record's counts. A stored bitmap
    // that marks another number of blocks is a damaged image, and the copy
    // would not fill the layout.
    const uint32_t recordedFree = source.freeBlocks;
    source.BuildReiserBlockBitmap();
    if (source.freeBlocks != recordedFree) throw Error(ErrImageCorrupted);
  }
  const uint32_t used = source.nodeBits.Count();

  rootBlock = source.RemapBlock(source.rootBlock);
  progressTotal = spb * (blockCount - freeBlocks);
  const uint32_t moved = source.windowStartRank + source.movedOutCount + used - source.Rank(source.windowEnd);
  const uint32_t E = source.DestBlockOfRank(moved);
  endOfUsed = E;

  // The reserved area and the superblock block are read before any write:
  // on one device a moved block may land on them.
  std::vector<uint8_t> head(uint64_t{sbBlock + 1} * bs);
  source.ReadSectors(0, (sbBlock + 1) * spb, head.data());

  const uint32_t w = std::max({64u, sbBlock, GetMaxBufferSize() / (bs + 4)});
  std::vector<uint8_t> buffer(uint64_t{w} * bs);
  std::vector<uint32_t> list(w);
  const bool overlap = source.device == device && device != nullptr &&
                       uint64_t{source.startSector} < uint64_t{startSector} + sectorCount &&
                       uint64_t{startSector} < uint64_t{source.startSector} + source.sectorCount;
  const uint32_t capacity = overlap ? w - 1 : w;

  uint32_t n = 0;
  auto add = [&](uint32_t block) {
    list[n++] = block;
    if (n == capacity) {
      source.ReadAndRelocateNodes(list.data(), n, buffer.data());
      n = 0;
    }
  };
  auto flush = [&] {
    source.ReadAndRelocateNodes(list.data(), n, buffer.data());
    n = 0;
  };
  auto srcSector = [&](uint32_t b) { return uint64_t{source.startSector} + uint64_t{b} * spb; };
  auto dstSector = [&](uint32_t b) { return uint64_t{startSector} + uint64_t{source.RemapBlock(b)} * spb; };

  if (overlap && source.windowStart < source.windowEnd) {
    const uint32_t endRank = source.Rank(source.windowEnd);
    for (uint32_t r = source.windowStartRank; r < endRank; ++r)
      if (!source.nodeBits.Test(r) && !source.BlockIsCopied(source.Select(r))) progressTotal -= spb;
    for (uint32_t r = endRank; r-- > source.windowStartRank;) {
      const uint32_t b = source.Select(r);
      if (!source.BlockIsCopied(b)) {
        endOfUsed = std::max(endOfUsed, SamePlace(source, *this, b) + 1);
        break;
      }
    }
    progress(sectorsWritten, progressTotal);
    ForEachSetBit(source.usedBlocks, 0, [&](uint32_t b) {
      if (source.BlockIsCopied(b)) add(b);
    });
    flush();
    ForEachSetBit(source.usedBlocks, source.windowStart, [&](uint32_t b) {
      if (b < source.windowEnd && !source.BlockIsCopied(b) && source.nodeBits.Test(source.Rank(b))) add(b);
    });
    flush();
  } else if (overlap) {
    // Packing without a window: a prefix of blocks that move up (or down by
    // less than a block) is done from the top down, the rest bottom up.
    uint32_t prefix = 0;
    bool inPrefix = true;
    ForEachSetBit(source.usedBlocks, 0, [&](uint32_t b) {
      const bool up = srcSector(b) < dstSector(b) + spb;
      if (inPrefix && up) {
        ++prefix;
        return;
      }
      inPrefix = false;
      if (dstSector(b) >= srcSector(b)) throw Error(errs::kRemapIncorrect);
    });
    progress(sectorsWritten, progressTotal);
    // Descending over the prefix; the lowest block of each batch is written
    // with the next one, after the block below it has been read.
    uint32_t r = prefix;
    bool carry = false;
    uint32_t carryBlock = 0;
    while (r > 0) {
      const uint32_t take = std::min(r, capacity - (carry ? 1 : 0));
      if (carry) {
        std::memmove(buffer.data() + uint64_t{take} * bs, buffer.data(), bs);
        list[take] = carryBlock;
      }
      for (uint32_t i = 0; i < take; ++i) list[i] = source.Select(r - take + i);
      source.ReadBlocks(list.data(), take, buffer.data());
      r -= take;
      const uint32_t total = take + (carry ? 1 : 0);
      if (r > 0) {
        carryBlock = list[0];
        carry = true;
        source.RelocateBatch(list.data() + 1, total - 1, buffer.data() + bs);
      } else {
        carry = false;
        source.RelocateBatch(list.data(), total, buffer.data());
      }
    }
    ForEachSetBit(source.usedBlocks, prefix ? source.Select(prefix - 1) + 1 : 0, add);
    flush();
  } else {
    progress(sectorsWritten, progressTotal);
    ForEachSetBit(source.usedBlocks, 0, add);
    flush();
  }

  uint8_t* superblock = head.data() + uint64_t{sbBlock} * bs;
  source.UpdateReiserSuperblock(superblock);
  // A volume from old tools carries no journal parameters: give the empty
  // journal the ones a fresh volume gets.
  if (le::get32(superblock + sb::kJournalTransMax) == 0) {
    le::put32(superblock + sb::kJournalTransMax, journal::kTransMax);
    le::put32(superblock + sb::kJournalMagic, le::get32(volumeId) | 1);
    le::put32(superblock + sb::kJournalMaxBatch, journal::kMaxBatch);
    le::put32(superblock + sb::kJournalMaxCommitAge, journal::kMaxCommitAge);
    le::put32(superblock + sb::kJournalMaxTransAge, journal::kMaxCommitAge);
  }
  WriteBlocks(&sbBlock, 1, superblock);
  progress(sectorsWritten, progressTotal);
  // The reserved area (boot code, a partition label) keeps the source's bytes.
  WriteSectors(0, sbBlock * spb, head.data());
  progress(sectorsWritten, progressTotal);

  for (uint64_t base = 0; base < blockCount; base += bpb) {
    std::fill(buffer.begin(), buffer.begin() + bs, 0xFF);
    const uint32_t from = static_cast<uint32_t>(std::max<uint64_t>(base + 1, E));
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(base + bpb, blockCount));
    for (uint32_t i = from; i < end; ++i) {
      bool clear = true;
      if (i >= windowStart && i < windowEnd) {
        const uint32_t s = SamePlace(*this, source, i);
        clear = !source.usedBlocks.Test(s);
      }
      if (clear) buffer[(i - base) / 8] &= static_cast<uint8_t>(~(1u << ((i - base) % 8)));
    }
    const uint32_t where = BitmapBlockOf(static_cast<uint32_t>(base));
    WriteBlocks(&where, 1, buffer.data());
    progress(sectorsWritten, progressTotal);
  }

  // An empty journal: zeros, and a header that repeats the parameters.
  std::fill(buffer.begin(), buffer.end(), 0);
  const uint32_t headerBlock = firstAfterJournal - 1;
  for (uint32_t b = sbBlock + 2; b < headerBlock;) {
    const uint32_t k = std::min(w, headerBlock - b);
    WriteSectors(b * spb, k * spb, buffer.data());
    progress(sectorsWritten, progressTotal);
    b += k;
  }
  std::memcpy(buffer.data() + journal::kHeaderParams, superblock + sb::kJournalFirst, 32);
  WriteBlocks(&headerBlock, 1, buffer.data());
  progress(sectorsWritten, progressTotal);
  if (sectorsWritten != progressTotal) throw Error(errs::kCountMismatch);
}

}  // namespace volcore
