// model_refresh.cpp --- the central re-computation after an edit
#include "engine/disk/model_refresh.h"

#include <algorithm>

#include "engine/device/chs.h"
#include "engine/disk/computer.h"
#include "engine/disk/letters.h"
#include "engine/disk/partition_table.h"
#include "engine/disk/partition_type.h"

namespace volcore {

namespace {

// Rebuilds what is derived from a computer's partition tables after an edit. For each opened disk
// refreshModel detaches the holders, walks the tree to number the partitions, fills the gaps with
// free-space holders and sets the flags that say what can be added. Free space depends on the
// holders left by the walk, and the flags on the free space. Drive letters come last, because they
// run across disks and need the reset done during numbering.
void numberDisk(stddisk* d, uint8_t flags) {
  PartitionWalker w;
  walkerInit(w, d, flags);
  uint32_t counters[kNumberSchemes] = {1, 1, 1};
  uint32_t walkIndex = 0;
  do {
    if (walkerStep(w)) break;
    holder* h = w.current();
    if (!h || !w.parent || w.curType == 0) continue;
    h->walkIndex = walkIndex++;
    if (!h->isPartition()) continue;
    const SlotEntry& e = w.parent->slots[w.index];
    h->resetLetters();
    if (w.parent->isRoot()) {
      // A primary's number in scheme 0 is its entry, not a count: entry 2 gives 3 even when
      // entries 0 and 1 are free.
      h->setNumber(0, w.index + 1u);
      if (e.kind != kSlotEmptied) {
        h->takeNumber(1, counters);
        h->takeNumber(2, counters);
      }
    } else {
      // Logical partitions start at 5 in scheme 0 however few primaries there are; max leaves the
      // counter alone once it has passed 5.
      counters[0] = std::max<uint32_t>(counters[0], 5);
      h->takeNumber(0, counters);
      if (e.kind != kSlotEmptied && w.descended) {
        if (w.countA == 0) h->takeNumber(1, counters);
        if (w.countB == 0) h->takeNumber(2, counters);
      }
      w.descended = false;
    }
  } while (walkerNext(w));
}

// Free-space holders in the gaps of the holders list; answers whether some
// region is usable (contains a cylinder start).
bool buildFreeSpace(stddisk* d, bool& inserted) {
  inserted = false;
  bool usable = false;
  const ChsAddress g = diskGeometry(*d);
  if (g.sector == 0) return false;
  // Gaps between merged ranges, then after the last one.
  struct Gap { uint32_t start, end; };
  // Collected first and inserted later, so the scan does not meet its own new holders. Holders at
  // 63 for 100 sectors and at 200 for 50 give covered = 163 and the gap 163 to 199.
  std::vector<Gap> gaps;
  uint64_t covered = 0;  // first sector after the merged ranges so far
  bool any = false;
  for (holder* h = d->holders.first; h; h = h->next) {
    if (h->sectorCount == 0) continue;
    const uint64_t s = h->startSector, e = uint64_t{h->startSector} + h->sectorCount;
    if (any && s > covered) gaps.push_back({static_cast<uint32_t>(covered), static_cast<uint32_t>(s - 1)});
    // The larger end wins, so a holder lying inside an earlier one opens no false gap behind it.
    covered = any ? std::max(covered, e) : e;
    any = true;
  }
  if (!any) return false;
  if (covered <= d->lastSector) gaps.push_back({static_cast<uint32_t>(covered), d->lastSector});
  for (Gap gap : gaps) {
    uint32_t start = gap.start, end = gap.end;
    if (!alignLba(5, start, g) || !alignLba(3, end, g) || start > end) continue;
    holder* space = new holder(d, start, end - start + 1);
    listInsertSorted(d->holders, space);
    inserted = true;
    uint32_t cyl = start;
    if (alignLba(2, cyl, g) && cyl <= end) usable = true;
  }
  return usable;
}

void diskFlags(stddisk* d, bool inserted, bool usable) {
  d->setCanAddLogical(false);
  d->setPreferLogical(false);
  d->setHasFreeSlot(false);
  holder* root = d->rootTable();
  if (!root || !inserted) return;
  for (SlotEntry* e = root->entries(); e != root->entries() + 4; ++e) {
    // An entry whose holder is fully hidden (mark 2) counts as free.
    if (e->used() && !(e->holder && e->holder->hideMark == 2)) {
      if (isExtendedType(e->type())) d->setCanAddLogical(true);
      if (isFatOrNtfsType(e->type())) d->setPreferLogical(true);
    } else {
      d->setCanAddLogical(true);
      d->setHasFreeSlot(true);
    }
  }
  if (!d->hasFreeSlot()) d->setPreferLogical(true);
  if (!usable) {
    d->setCanAddLogical(false);
    d->setPreferLogical(false);
  }
}

}  // namespace

bool refreshModel(da_computer* computer, uint8_t flags, stddisk* disk) {
  if (!computer || !computer->hasPartitionTables()) return false;
  computer->hasSpace = false;
  for (stddisk* d = computer->disks.first; d; d = d->next) {
    if (!d->opened) continue;
    d->detachHolders();
    uint8_t f = flags;
    if (disk && d != disk) f &= static_cast<uint8_t>(~kWalkRemoveEmpty);
    // With no disk given this clears the write flag for every disk, so a refresh writes only when
    // it names its disk.
    if (d != disk) f &= static_cast<uint8_t>(~kWalkWrite);
    numberDisk(d, f);
    bool inserted = false;
    const bool usable = buildFreeSpace(d, inserted);
    diskFlags(d, inserted, usable);
    if (d->hasFreeSlot() || d->canAddLogical()) computer->hasSpace = true;
  }
  assignAllLetters(computer);
  return true;
}

bool refreshComputer(da_computer* computer, bool write, stddisk* disk, bool compact) {
  uint8_t flags = 0;
  if (write) flags |= kWalkWrite;
  if (compact) flags |= kWalkRemoveEmpty;
  return refreshModel(computer, flags, disk);
}

}  // namespace volcore
