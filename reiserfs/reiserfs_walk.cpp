// reiserfs_walk.cpp --- WalkReiserNode: one tree node, checked or with its pointers rewritten
//
// Check mode marks every child and every unformatted block the node names
// (each may be named once) and counts files by their stat data; remap mode
// applies only the structural tests and rewrites the pointers for a copy.
// The structure the walk and the copy rely on is validated as the driver
// validates a node it reads: item heads, where the bodies lie, the free space,
// key order, and, against the parent, the level and the delimiting keys.
// Directory entries and direct items are not validated.
#include <optional>

#include "library/endian.h"
#include "reiserfs/reiserfs_errors.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;

namespace {

constexpr uint32_t kTypeUnknown = 15;

// A key of either format. Its format is not stored beside it: a 3.6 key's
// top four bits name an indirect, direct or directory item, which no 3.5
// uniqueness does; a stat-data key reads the same either way.
ReiserKey ReadKey(const uint8_t* k) {
  ReiserKey key;
  key.directory = le::get32(k);
  key.object = le::get32(k + 4);
  const uint64_t v = le::get64(k + item::kKeyOffset);
  const uint32_t type36 = static_cast<uint32_t>(v >> 60);
  if (type36 >= item::kTypeIndirect && type36 <= item::kTypeDirectory) {
    key.offset = v & ((uint64_t{1} << 60) - 1);
    key.type = type36;
    return key;
  }
  key.offset = le::get32(k + item::kKeyOffset);
  switch (le::get32(k + item::kKeyType35)) {
    case item::kUniqStat: key.type = item::kTypeStat; break;
    case item::kUniqIndirect: key.type = item::kTypeIndirect; break;
    case item::kUniqDirect: key.type = item::kTypeDirect; break;
    case item::kUniqDirectory: key.type = item::kTypeDirectory; break;
    default: key.type = kTypeUnknown; break;
  }
  return key;
}

// The type of an item by the key format its head names; kTypeUnknown for a
// format or type that does not exist.
uint32_t ItemType(const uint8_t* head) {
  switch (le::get16(head + item::kKeyFormat)) {
    case 0:
      switch (le::get32(head + item::kKeyType35)) {
        case item::kUniqStat: return item::kTypeStat;
        case item::kUniqIndirect: return item::kTypeIndirect;
        case item::kUniqDirect: return item::kTypeDirect;
        case item::kUniqDirectory: return item::kTypeDirectory;
        default: return kTypeUnknown;
      }
    case 1: {
      const uint32_t type = static_cast<uint32_t>(le::get64(head + item::kKeyOffset) >> 60);
      return type <= item::kTypeDirectory ? type : kTypeUnknown;
    }
    default: return kTypeUnknown;
  }
}

// Keys strictly ascending, all within what the parent delimits.
void CheckKeyOrder(const uint8_t* first, uint32_t stride, uint32_t n, const ReiserNodeBounds* expected) {
  std::optional<ReiserKey> previous;
  if (expected) previous = expected->left;
  for (uint32_t i = 0; i < n; ++i) {
    const ReiserKey key = ReadKey(first + uint64_t{stride} * i);
    // The first key may equal the parent's left delimiting key.
    if (previous && (i == 0 ? key < *previous : key <= *previous)) throw CorruptNodeError();
    if (expected && expected->hasRight && !(key < expected->right)) throw CorruptNodeError();
    previous = key;
  }
}

}  // namespace

bool ReiserFSProcessor::WalkReiserNode(uint8_t* node, bool remap, const ReiserNodeBounds* expected) {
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

  if (level < node::kLeafLevel || level > node::kMaxLevel) throw CorruptNodeError();
  if (expected && expected->level != 0 && expected->level != level) throw CorruptNodeError();
  const uint32_t freeSpace = le::get16(node + node::kFreeSpace);

  if (level > node::kLeafLevel) {
    if (n > (bs - 32) / 24) throw CorruptNodeError();
    // Keys and children fill the node from its head; the rest is free.
    const uint32_t used = node::kHeadSize + node::kKeySize * n + node::kChildSize * (n + 1);
    if (freeSpace != bs - used) throw CorruptNodeError();
    const uint8_t* keys = node + node::kHeadSize;
    CheckKeyOrder(keys, node::kKeySize, n, remap ? nullptr : expected);
    uint8_t* children = node + node::kHeadSize + node::kKeySize * n;
    for (uint32_t i = 0; i <= n; ++i) {
      reference(children + node::kChildSize * i, true);
      if (remap) continue;
      // Child i holds the keys from key i - 1 up to key i.
      ReiserNodeBounds bounds;
      bounds.level = static_cast<uint16_t>(level - 1);
      if (i > 0) bounds.left = ReadKey(keys + node::kKeySize * (i - 1));
      else if (expected) bounds.left = expected->left;
      if (i < n) {
        bounds.hasRight = true;
        bounds.right = ReadKey(keys + node::kKeySize * i);
      } else if (expected) {
        bounds.hasRight = expected->hasRight;
        bounds.right = expected->right;
      }
      childBounds[le::get32(children + node::kChildSize * i)] = bounds;
    }
    return hasPointers;
  }

  if (n > (bs - node::kHeadSize) / node::kItemHeadSize) throw CorruptNodeError();
  CheckKeyOrder(node + node::kHeadSize + item::kKey, node::kItemHeadSize, n, remap ? nullptr : expected);
  // Item bodies lie from the end of the block down, in item order, without
  // gaps or empty items, and all below the item heads.
  uint32_t lowest = bs;
  const uint32_t bodiesStart = node::kHeadSize + node::kItemHeadSize * n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* head = node + node::kHeadSize + node::kItemHeadSize * i;
    const uint32_t length = le::get16(head + item::kLength);
    const uint32_t location = le::get16(head + item::kLocation);
    if (ItemType(head) == kTypeUnknown) throw CorruptNodeError();
    if (length == 0 || location < bodiesStart || location >= lowest || lowest - location != length)
      throw CorruptNodeError();
    lowest = location;
  }
  if (freeSpace != lowest - bodiesStart) throw CorruptNodeError();
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* head = node + node::kHeadSize + node::kItemHeadSize * i;
    const uint32_t length = le::get16(head + item::kLength);
    const uint32_t location = le::get16(head + item::kLocation);
    const uint32_t type = ItemType(head);
    if (type == item::kTypeIndirect) {
      // Whole pointers only: a partial one would read past the item.
      if (length % 4 != 0) throw CorruptNodeError();
      for (uint32_t at = 0; at < length; at += 4)
        if (le::get32(node + location + at) != 0) reference(node + location + at, false);
      continue;
    }
    if (remap) continue;
    const bool v36 = le::get16(head + item::kKeyFormat) != 0;
    if (type != item::kTypeStat) continue;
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
