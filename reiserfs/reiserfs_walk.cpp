// reiserfs_walk.cpp --- WalkReiserNode: one tree node, checked or with its pointers rewritten
//
// Check mode marks every child and every unformatted block the node names
// (each may be named once) and counts files by their stat data; remap mode
// applies only the structural tests and rewrites the pointers for a copy.
// Keys, key order, directory entries and direct items are not validated.
#include "library/endian.h"
#include "reiserfs/reiserfs_errors.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;

namespace {

bool IsIndirect(const uint8_t* head) {
  if (le::get16(head + item::kKeyFormat) != 0)
    return (le::get64(head + item::kKeyOffset) >> 60) == item::kTypeIndirect;
  return le::get32(head + item::kKeyType35) == item::kUniqIndirect;
}

}  // namespace

bool ReiserFSProcessor::WalkReiserNode(uint8_t* node, bool remap) {
  const uint32_t bs = BlockSize();
  const uint16_t level = le::get16(node + node::kLevel);
  const uint32_t n = le::get16(node + node::kItemCount);
  bool hasPointers = false;

  // One referenced block: in the data area, marked used, named only once.
  auto reference = [&](uint8_t* at, bool isNode) {
    const uint32_t p = le::get32(at);
    if (remap) {
      le::put32(at, RemapBlock(p));
      return;
    }
    hasPointers = true;
    if (p < firstAfterJournal || p >= blockCount) throw CorruptNodeError();
    if (!usedBlocks.Test(p)) throw Error(ErrBlockBitmap);
    const uint32_t r = Rank(p);
    if (nodeBits.Test(r) || visitedBits.Test(r)) throw CorruptNodeError();
    if (isNode) {
      nodeBits.Set(r);
      ++pendingNodes;
    } else {
      visitedBits.Set(r);
    }
  };

  if (level > node::kLeafLevel && level <= node::kMaxLevel) {
    if (n > (bs - 32) / 24) throw CorruptNodeError();
    uint8_t* children = node + node::kHeadSize + node::kKeySize * n;
    for (uint32_t i = 0; i <= n; ++i) reference(children + node::kChildSize * i, true);
    return hasPointers;
  }
  if (level != node::kLeafLevel) throw CorruptNodeError();

  if (n > (bs - node::kHeadSize) / node::kItemHeadSize) throw CorruptNodeError();
  uint32_t lowest = bs;
  const uint32_t bodiesStart = node::kHeadSize + node::kItemHeadSize * n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* head = node + node::kHeadSize + node::kItemHeadSize * i;
    const uint32_t length = le::get16(head + item::kLength);
    const uint32_t location = le::get16(head + item::kLocation);
    if (length != 0) {
      if (location < bodiesStart || location >= lowest || lowest - location < length)
        throw CorruptNodeError();
      lowest = location;
    }
    if (IsIndirect(head)) {
      // Whole pointers only: a partial one would read past the item.
      if (length % 4 != 0) throw CorruptNodeError();
      for (uint32_t at = 0; at < length; at += 4)
        if (le::get32(node + location + at) != 0) reference(node + location + at, false);
      continue;
    }
    if (remap) continue;
    const bool v36 = le::get16(head + item::kKeyFormat) != 0;
    const bool isStat = v36 ? (le::get64(head + item::kKeyOffset) >> 60) == item::kTypeStat
                            : le::get32(head + item::kKeyType35) == item::kUniqStat;
    if (!isStat) continue;
    if (length < (v36 ? stat::kSize36 : stat::kSize35)) throw CorruptNodeError();
    const uint8_t* body = node + location;
    switch (le::get16(body + stat::kMode) & 0xF000) {
      case 0x1000: ++counters.fifoCount; break;
      case 0x2000: ++counters.charDeviceCount; break;
      case 0x4000: ++directoryCount; break;
      case 0x6000: ++counters.blockDeviceCount; break;
      case 0x8000: {
        ++fileCount;
        const uint32_t links = v36 ? le::get32(body + stat::kLinks36) : le::get16(body + stat::kLinks35);
        if (links > 1) counters.extraLinks += links - 1;
        dataBytes += v36 ? le::get64(body + stat::kFileSize36) : le::get32(body + stat::kFileSize35);
        break;
      }
      case 0xA000: ++counters.symlinkCount; break;
      case 0xC000: ++counters.socketCount; break;
      default: break;
    }
  }
  return hasPointers;
}

}  // namespace volcore
