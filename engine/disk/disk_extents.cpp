// disk_extents.cpp --- table sectors and unpartitioned ranges of a disk
#include "engine/disk/disk_extents.h"

#include <algorithm>

#include "engine/disk/holder.h"
#include "engine/disk/tree_order.h"

namespace volcore {

// Lists sector ranges of a disk as flat pairs of start and length, either the table sectors or the
// gaps between partitions. The table side walks the baseline tree, while the gap side walks the
// current holders and relies on their being in start order. diskExtentsSectors adds up the lengths
// of the same list.
std::vector<uint32_t> diskExtents(stddisk* disk, uint32_t& count, bool outsidePartitions) {
  std::vector<uint32_t> out;
  count = 0;
  if (!disk) return out;
  if (!outsidePartitions) {
    holder** base = disk->baselineRootSlot();
    for (table_holder* t : treeTables(base ? *base : nullptr)) {
      if (t->isRoot()) {
        out.insert(out.end(), {t->startSector, disk->sectorsPerTrack});
      } else if (t->startSector >= disk->sectorsPerTrack) {
        // An EBR inside the first track is left out because the root's range already covers it.
        out.insert(out.end(), {t->startSector, 1u});
      }
    }
  } else {
    // 64-bit positions: a disk of 2^32 sectors ends past what u32 can count.
    uint64_t next = 0;
    for (holder* h = disk->holders.first; h; h = h->next) {
      if (!h->isPartition() || h->sectorCount == 0) continue;
      if (h->startSector > next)
        out.insert(out.end(), {static_cast<uint32_t>(next), static_cast<uint32_t>(h->startSector - next)});
      // A partition at 63 with 100 sectors moves next to 163; the maximum stops a shorter
      // overlapping one from moving it back.
      next = std::max<uint64_t>(next, uint64_t{h->startSector} + h->sectorCount);
    }
    const uint64_t end = uint64_t{disk->lastSector} + 1;
    if (next < end) {
      // With no partitions, a disk of 2^32 sectors leaves a length one above what u32 holds, so it
      // is cut to 0xFFFFFFFF.
      const uint64_t length = std::min<uint64_t>(end - next, 0xFFFFFFFFu);
      out.insert(out.end(), {static_cast<uint32_t>(next), static_cast<uint32_t>(length)});
    }
  }
  count = static_cast<uint32_t>(out.size());
  return out;
}

uint32_t diskExtentsSectors(stddisk* disk, bool outsidePartitions) {
  uint32_t count = 0;
  const std::vector<uint32_t> ranges = diskExtents(disk, count, outsidePartitions);
  uint32_t total = 0;
  for (uint32_t i = 1; i < count; i += 2) total += ranges[i];
  return total;
}

}  // namespace volcore
