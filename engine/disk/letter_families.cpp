// letter_families.cpp --- families 1-4, 6, 7: BIOS-ordered phases of letter assignment
//
// Notes:
// - Phase 1 gives one primary per disk (the active one first), phase 2 walks
//   each disk's chain of logical partitions, phase 3 gives the remaining
//   primaries. Family 1 gives every matching entry of a phase a letter.
// - Info bit 1 (beyond CHS) is only ever added to first-phase letters: the
//   families of the second stage never mark.
#include "engine/disk/letter_families.h"

#include "engine/device/chs.h"
#include "engine/disk/computer.h"
#include "engine/disk/disk_order.h"
#include "engine/disk/holder.h"
#include "engine/disk/partition_type.h"

namespace volcore {

namespace {

bool inClass(int f, uint8_t type) {
  switch (f) {
    case 1:
    case 2: return isDosFatType(type);
    case 3: return isFatType(type);
    case 4:
    case 6: return isDosFatOrNtfsType(type);
    case 7: return isFatOrNtfsType(type);
    default: return false;
  }
}

bool hasLetter(holder* h, int f) {
  const uint8_t l = h->letter(f);
  return l >= 'C' && l <= 'Z';
}

void mark(uint32_t& info) {
  if (info & kLetterFirstPhase) info |= kLetterBeyondChs;
}

struct Family {
  int f;
  uint8_t& counter;
  uint32_t info;
  bool cut = false;

  bool tryEntry(table_holder* t, int i, bool activeOnly, bool lbaChain) {
    const SlotEntry& e = t->slots[i];
    holder* h = e.holder;
    if (e.kind != kSlotOrdinary || !e.used() || !inClass(f, e.type())) return false;
    if (activeOnly && !e.active()) return false;
    if (!h || !h->isPartition() || hasLetter(h, f)) return false;
    uint32_t value = info;
    if (info & kLetterFirstPhase) {
      if (isLbaPartitionType(e.type()) && !t->isRoot()) {
        info |= kLetterBeyondChs;
        value |= kLetterBeyondChs;
      } else if (!lbaChain && h->endSector() > h->disk->lastChsSector()) {
        value |= kLetterBeyondChs;
      }
    }
    h->assignLetter(f, counter, value);
    return f != 1;  // family 1 goes on to the next entry
  }

  void phase1(stddisk* d) {
    table_holder* root = asTable(d->rootTable());
    if (!root) return;
    if (f != 1 && f != 4)
      for (int i = 0; i < 4; ++i)
        if (tryEntry(root, i, true, false)) return;
    for (int i = 0; i < 4; ++i)
      if (tryEntry(root, i, false, false)) return;
  }

  void phase2(stddisk* d, bool firstPhase) {
    const bool lbaAware = f == 3 || f == 7;
    bool chain = false;
    table_holder* t = asTable(d->rootTable());
    const ChsAddress g = diskGeometry(*d);
    // Each step descends one table; a tree is never deeper than its sectors.
    for (int guard = 0; t && guard < 4096; ++guard) {
      const SlotEntry* link = nullptr;
      for (const SlotEntry& e : t->slots)
        if (e.kind == kSlotOrdinary && e.used() && isExtendedType(e.type()) &&
            (lbaAware || !isLbaPartitionType(e.type()))) {
          link = &e;
          break;
        }
      if (!link) return;
      if (isLbaPartitionType(link->type())) {
        if (!t->isRoot()) mark(info);
        else chain = true;
      }
      table_holder* next = asTable(link->holder);
      if (!next) return;
      t = next;
      if (firstPhase && !chain) {
        if (t->startSector > d->lastChsSector()) {
          cut = true;
          return;
        }
        if (g.sector) {
          const ChsAddress at = LbaToChs(t->startSector, g);
          if (at.head != 0 || at.sector != 1) mark(info);
        }
      }
      bool given = false;
      for (int i = 0; i < 4 && !given; ++i) given = tryEntry(t, i, false, chain);
      if (!given) cut = true;
    }
  }

  void phase3(stddisk* d) {
    table_holder* root = asTable(d->rootTable());
    if (!root) return;
    for (int i = 0; i < 4; ++i) tryEntry(root, i, false, false);
  }
};

}  // namespace

void assignFamily(int f, uint8_t& counter, const std::vector<stddisk*>& disks, bool firstPhase) {
  Family fam{f, counter, firstPhase ? kLetterFirstPhase : 0u};
  for (stddisk* d : disks) fam.phase1(d);
  for (stddisk* d : disks) fam.phase2(d, firstPhase);
  if (f == 1 || f == 4) return;
  if (fam.cut) mark(fam.info);
  for (stddisk* d : disks) fam.phase3(d);
}

void assignFamilies(da_computer* c) {
  if (!c) return;
  const std::vector<stddisk*> bios = biosOrder(c);
  for (int f : {1, 2, 3, 4, 6, 7}) {
    uint8_t counter = 'C';
    if (f <= 4) {
      assignFamily(f, counter, bios, true);
      if (f == 2 || f == 3)
        for (stddisk* d : otherDisksAlone(c)) assignFamily(f, counter, {d}, false);
    } else {
      assignFamily(f, counter, withOtherDisks(c), false);
    }
  }
}

}  // namespace volcore
