// letters.cpp --- drive-letter families 0 and 5, then the others; current letters, letter mask
#include "engine/disk/letters.h"

#include "engine/disk/computer.h"
#include "engine/disk/disk_order.h"
#include "engine/disk/letter_families.h"
#include "engine/disk/partition_table.h"
#include "engine/disk/partition_type.h"
#include "engine/device/volume.h"

namespace volcore {

// Gives partitions their drive letters family by family and keeps the mask of free letters.
// Families 0 and 5 come from one walk over the disks, the others from assignFamilies, and only
// then are the volumes' real letters copied into the current family, over whatever was predicted
// there. The mask code works apart from this and touches only freeLetters.
bool isHardDiskLetter(uint8_t letter) { return letter >= 'C' && letter <= 'Z'; }

namespace {

void familiesZeroAndFive(da_computer* c) {
  // Both counters live outside the disk loop, so lettering goes on from one disk to the next
  // instead of starting at C again.
  uint8_t c0 = 'C', c5 = 'C';
  for (stddisk* d : biosOrder(c)) {
    PartitionWalker w;
    walkerInit(w, d, kWalkNoMarks | kWalkNoIds);
    do {
      if (walkerStep(w)) break;
      holder* h = w.current();
      if (!h || !w.parent || !h->isPartition()) continue;
      const SlotEntry& e = w.parent->slots[w.index];
      if (isFatType(e.type())) h->assignLetter(0, c0, 1);
      if (e.kind == kSlotOrdinary && isDosFatType(e.type()) && w.countC == 0)
        h->assignLetter(5, c5, 1);
    } while (walkerNext(w));
  }
}

}  // namespace

void assignAllLetters(da_computer* c) {
  if (!c) return;
  familiesZeroAndFive(c);
  assignFamilies(c);
  if (c->currentLetterFamily < 8) {
    for (stddisk* d = c->disks.first; d; d = d->next)
      for (holder* h = d->holders.first; h; h = h->next) {
        if (!h->isPartition()) continue;
        const uint8_t l = h->volume() ? h->volume()->letter() : 0;
        h->setLetter(c->currentLetterFamily, isHardDiskLetter(l) ? l : kNoLetter);
      }
  }
}

bool changeLetterMask(da_computer* c, uint8_t oldLetter, uint8_t newLetter) {
  if (!c || oldLetter == newLetter) return false;
  if (newLetter != 0) {
    if (!isHardDiskLetter(newLetter) || !(c->freeLetters & (1u << (newLetter - 'C')))) return false;
  }
  // The bit is toggled, not set, so oldLetter must be in use: E flips bit 2, and if that bit were
  // already set, E would turn taken.
  if (oldLetter != 0 && isHardDiskLetter(oldLetter)) c->freeLetters ^= 1u << (oldLetter - 'C');
  if (newLetter != 0) c->freeLetters ^= 1u << (newLetter - 'C');
  return true;
}

}  // namespace volcore
