// fat_directory.cpp --- CopyDirectory: builds, compacts, relabels and renumbers directory blocks
//
// Notes: src and dst may be the same buffer (relabel in place): the copy only
// ever moves entries towards the front, and reads each entry before its slot
// can be overwritten.
#include <cstring>

#include "engine/base/error.h"
#include "library/bitmap_rank.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "fat/fat_processor.h"
#include "library/endian.h"

namespace volcore {

using namespace fatdisk;

// One pass compacts and renumbers: i walks the n source slots while out counts the entries kept,
// at most m. Without a map, start clusters keep this volume's numbering; with one, they become the
// peer's.
void FATProcessor::CopyDirectory(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t m, const BlockArray* map,
                                 bool isRoot) {
  if (!isRoot) {
    auto isDot = [](const uint8_t* e, const char* name) {
      return std::memcmp(e, name, 11) == 0 && (e[kDirAttributes] & kAttrDirectory) &&
             !(e[kDirAttributes] & kAttrVolume);
    };
    // Both dot entries must come first; they then pass through the loop like the others, so their
    // cluster numbers are renewed too.
    if (n < 2 || !isDot(src, ".          ") || !isDot(src + 32, "..         "))
      throw Error(fat_errors::kCopyNonDirectory);
  }
  const bool wide = IsFat32() || peerKind == kFsFat32;
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = src + size_t{i} * 32;
    if (e[0] == kEntryEnd) break;
    if (e[0] == kEntryDeleted) continue;
    uint8_t attr = e[kDirAttributes];
    bool isLabel = (attr & kAttrVolume) && attr != kAttrLongName;
    // The old root label is dropped because the current one is appended after the loop.
    if (isRoot && isLabel) continue;
    if (out >= m) throw Error(fat_errors::kNoSpaceToConvert);
    uint8_t* d = dst + size_t{out++} * 32;
    if (d != e) std::memmove(d, e, 32);
    // Long-name pieces hold name characters where the high cluster half would go, so their bytes
    // must stay as copied.
    if (attr & kAttrVolume) continue;  // long-name piece (or a label outside the root)

    int32_t first = GetEntryFirstBlock(d);
    uint32_t number;
    // An entry without a chain and a link to the root are both stored as 0, the FAT convention for
    // ".." below the root.
    if (first == -1 || first == rootCluster) {
      number = 0;
    } else {
      if (first < 0 || static_cast<uint32_t>(first) >= blockCount || !usedClusters.Test(first))
        throw Error(fat_errors::kDirectoryBecameCorrupted);
      if (!map) {
        number = static_cast<uint32_t>(first) + 2;
      } else {
        uint32_t index = InternalOf(first);
        if (mergeFactor > 1) index = GetFirstBlockIndex(index);
        uint32_t value = map->get(index * splitFactor);
        // Map values are one above the on-disk number, so 3 gives cluster 2, the lowest valid one.
        // With splitFactor 4, index 10 looks up map entry 40.
        if (value < 3 || value - 3 > MaxClustersOfKind(peerKind)) throw Error(fat_errors::kInvalidBlockMapValue);
        number = value - 1;
      }
    }
    le::put16(d + kDirClusterLow, static_cast<uint16_t>(number));
    if (wide) le::put16(d + kDirClusterHigh, static_cast<uint16_t>(number >> 16));
  }
  if (isRoot && std::memcmp(label, "           ", 11) != 0) {
    if (out >= m) throw Error(fat_errors::kNoSpaceForLabel);
    uint8_t* d = dst + size_t{out++} * 32;
    std::memset(d, 0, 32);
    std::memcpy(d + kDirName, label, 11);
    d[kDirAttributes] = kAttrVolume;
    uint16_t date = 0, time = 0;
    FATDateTime(date, time);
    le::put16(d + kDirCreateTime, time);
    le::put16(d + kDirWriteTime, time);
    le::put16(d + kDirCreateDate, date);
    le::put16(d + kDirAccessDate, date);
    le::put16(d + kDirWriteDate, date);
  }
  // Zeroing the tail ends the listing and wipes slots that compaction left behind.
  if (out < m) std::memset(dst + size_t{out} * 32, 0, size_t{m - out} * 32);
}

}  // namespace volcore
