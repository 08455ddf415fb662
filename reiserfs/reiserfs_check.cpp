// reiserfs_check.cpp --- ReiserFS check: journal test and the used-block map built by a tree walk
//
// The on-disk bitmaps say which data blocks are used; the walk from the root
// proves that each of them is reached exactly once, as a tree node or as an
// unformatted block of a file. Only nodes are read, in batches, lowest block
// numbers first; unformatted blocks are marked from the indirect items.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "library/endian.h"
#include "reiserfs/reiserfs_errors.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;

namespace {

// Lowest index in [0, count) where `a` is set and `b` (may be null) is clear;
// `count` when there is none.
uint32_t FindSetAndNotSet(const Bitmap* a, const Bitmap& b, uint32_t from) {
  const uint32_t count = b.Count();
  const uint32_t words = b.WordCount();
  for (uint32_t w = from / 32; w < words; ++w) {
    uint32_t bits = ~b.Words()[w];
    if (a) bits &= a->Words()[w];
    if (w == from / 32) bits &= ~0u << (from % 32);
    if (bits) {
      uint32_t i = w * 32 + std::countr_zero(bits);
      return i < count ? i : count;
    }
  }
  return count;
}

}  // namespace

void ReiserFSProcessor::Check(bool verifyOnly, bool fromImage, const PartitionInformation* cached) {
  if (cached) {
    if (verifyOnly) return;
    freeBlocks = cached->freeBlocks;
    fileCount = cached->fileCount;
    directoryCount = cached->directoryCount;
    dataBytes = cached->dataBytes;
    TakeCounters(*cached);
    return;
  }
  // A volume a mount would still change is refused by every check, also the
  // quick one before a live image; the tree walk is left to a full check.
  CheckReiserJournal();
  if (verifyOnly) return;
  BuildReiserBlockBitmap();
}

void ReiserFSProcessor::BuildReiserBlockBitmap() {
  checked = false;
  const uint32_t bs = BlockSize();
  const uint32_t bpb = BitsPerBitmap();
  usedBlocks.Resize(blockCount);
  freeBlocks = blockCount;
  fileCount = directoryCount = 0;
  dataBytes = 0;
  counters = LinuxScanCounters{};

  std::vector<uint8_t> bitmap(bs);
  for (uint64_t base = 0; base < blockCount; base += bpb) {
    const uint32_t b = static_cast<uint32_t>(base);
    const uint32_t where = BitmapBlockOf(b);
    ReadBlocks(&where, 1, bitmap.data());
    auto marked = [&](uint32_t i) { return (bitmap[i / 8] >> (i % 8)) & 1; };
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(base + bpb, blockCount));
    const uint32_t metaEnd = std::min(std::max(b + 1, firstAfterJournal), end);
    for (uint32_t block = b; block < metaEnd; ++block) {
      if (!marked(block - b)) throw Error(ErrBlockBitmap);
      --freeBlocks;
    }
    for (uint32_t block = metaEnd; block < end; ++block) {
      if (!marked(block - b)) continue;
      usedBlocks.Set(block);
      --freeBlocks;
    }
  }
  if (!usedBlocks.Test(rootBlock)) throw Error(ErrBlockBitmap);

  usedBlockRank = std::make_unique<BitmapRankIndex>(usedBlocks);
  const uint32_t used = blockCount - BitmapCount() - freeBlocks + 1 - firstAfterJournal;
  endOfUsed = Select(used - 1) + 1;
  nodeBits.Resize(used);
  visitedBits.Resize(used);
  nodeBits.Set(Rank(rootBlock));
  pendingNodes = 1;
  childBounds.clear();
  childBounds[rootBlock] = ReiserNodeBounds{};

  const uint32_t capacity = std::max<uint32_t>(1, GetMaxBufferSize() / (bs + 4));
  std::vector<uint8_t> buffer(uint64_t{capacity} * bs);
  std::vector<uint32_t> blocks(capacity), ranks(capacity);
  while (pendingNodes > 0) {
    uint32_t n = 0;
    for (uint32_t r = FindSetAndNotSet(&nodeBits, visitedBits, 0); r < used && n < capacity;
         r = FindSetAndNotSet(&nodeBits, visitedBits, r + 1)) {
      ranks[n] = r;
      blocks[n++] = Select(r);
      visitedBits.Set(r);
      --pendingNodes;
    }
    if (n == 0) throw Error(reiser_errors::kNoBlocksToProcess);
    ReadBlocks(blocks.data(), n, buffer.data());
    for (uint32_t i = 0; i < n; ++i) {
      const auto it = childBounds.find(blocks[i]);
      if (it == childBounds.end()) throw Error(reiser_errors::kNotAllProcessed);
      const ReiserNodeBounds expected = it->second;
      childBounds.erase(it);
      if (!WalkReiserNode(buffer.data() + uint64_t{i} * bs, false, &expected)) nodeBits.Clear(ranks[i]);
    }
  }
  buffer = {};
  childBounds.clear();

  const uint32_t missed = FindSetAndNotSet(nullptr, visitedBits, 0);
  if (missed < used) {
    if (nodeBits.Test(missed)) throw Error(reiser_errors::kNotAllProcessed);
    throw Error(ErrBlockBitmap);
  }
  visitedBits.Resize(0);
  checked = true;
}

}  // namespace volcore
