// type_repair.cpp --- normalising FAT, FAT32 and extended types; LBA forms where letters need them
#include "engine/edit/type_repair.h"

#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_type.h"
#include "engine/session/pending.h"
#include "engine/disk/tree_order.h"

namespace volcore {

namespace {

constexpr int kLbaFamily = 3;

// Letters outside C to Z, such as A and B, do not count.
bool hasFamilyLetter(holder* h) {
  const uint8_t l = h->letter(kLbaFamily);
  return l >= 'C' && l <= 'Z';
}

// The last sector decides: a partition that starts within CHS reach but ends past it counts, one
// that ends exactly on the last CHS sector does not.
bool endsBeyondChs(holder* h) { return h->endSector() > h->disk->lastChsSector(); }

// The flag in the partition's state comes before its size. Without it, 65535 sectors give 0x04 and
// 65536 give 0x06; an entry without a partition holder gets 0x06.
uint8_t wantedFat16Type(holder* h) {
  if (!h || !h->isPartition()) return 0x06;
  if (PartitionState* s = stateOf(h); s && (s->shown.flags & 1)) return 0x01;
  return h->sectorCount > 0xFFFF ? 0x06 : 0x04;
}

// An unchanged type returns early, so its table is not marked dirty for nothing. Without `write`
// the type changes in memory only.
void store(table_holder* t, SlotEntry& e, uint8_t type, bool write) {
  if (e.type() == type) return;
  e.setType(type);
  if (write) t->dirty = true;
}

// A null disk or computer sets no limit, but a disk that is not opened is out of scope in any
// case.
bool inScope(stddisk* d, da_computer* computer, stddisk* disk) {
  return d->opened && (!disk || d == disk) && (!computer || d->computer == computer);
}

// Brings entries to their plain forms, from which the LBA pass raises only those that need it.
// Entries neither FAT nor extended keep their type.
void normaliseTable(table_holder* t, bool write) {
  for (SlotEntry& e : t->slots) {
    if (!e.used()) continue;
    const uint8_t type = e.type();
    if (isFatType(type)) {
      store(t, e, isFat16Type(type) ? wantedFat16Type(e.holder) : uint8_t{0x0B}, write);
    } else if (isExtendedType(type)) {
      store(t, e, 0x05, write);
    }
  }
}

void lbaPrimaries(stddisk* d, bool write) {
  holder* rootHolder = d->rootTable();
  if (!rootHolder || !rootHolder->isTable()) return;
  auto* root = static_cast<table_holder*>(rootHolder);
  for (SlotEntry& e : root->slots) {
    if (!e.used() || !isFatType(e.type()) || !e.holder || !e.holder->isPartition()) continue;
    if (hasFamilyLetter(e.holder) && endsBeyondChs(e.holder))
      store(root, e, isFat16Type(e.type()) ? uint8_t{0x0E} : uint8_t{0x0C}, write);
  }
}

// The logical partition with the highest family-3 letter decides whether the
// chain above it needs LBA; the MBR link of that chain then says so.
void lbaChain(stddisk* d, bool write) {
  partition_holder* top = nullptr;
  for (partition_holder* p : treePartitions(d->rootTable()))
    if (!p->isPrimary() && hasFamilyLetter(p) && (!top || p->letter(kLbaFamily) > top->letter(kLbaFamily)))
      top = p;
  // Without a lettered logical partition the extended link keeps the plain type 0x05.
  if (!top) return;
  bool needsLba = false;
  // Climbs from that partition's own table towards the MBR. One table starting past the CHS limit,
  // or one lettered partition ending past it, is enough; tables further down the chain are not
  // looked at.
  for (table_holder* t = top->parentTable; t && !t->isRoot(); t = t->parentTable) {
    if (t->startSector > d->lastChsSector()) needsLba = true;
    for (const SlotEntry& e : t->slots)
      if (e.holder && e.holder->isPartition() && hasFamilyLetter(e.holder) && endsBeyondChs(e.holder))
        needsLba = true;
    table_holder* parent = t->parentTable;
    if (parent && parent->isRoot()) {
      // Only the MBR entry, found through the slot index of the chain's first table, becomes 0x0F;
      // links between the logical tables stay 0x05.
      if (needsLba) store(parent, parent->slots[t->slotIndex], 0x0F, write);
      return;
    }
  }
}

}  // namespace

// Normalising must come before the LBA pass, since it would turn the LBA types back into plain
// ones. The model is refreshed between the two and again at the end.
void normalizePartitionTypes(da_computer* computer, bool lbaPass, stddisk* disk, bool write) {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    if (!inScope(d, computer, disk)) continue;
    for (table_holder* t : treeTables(d->rootTable())) normaliseTable(t, write);
  }
  if (lbaPass) {
    for (da_computer* c = nextComputer(nullptr); c; c = nextComputer(c))
      if (!computer || c == computer) refreshModel(c, 0, nullptr);
    if (computer) {
      for (stddisk* d = computer->disks.first; d; d = d->next) {
        if (!d->opened || (disk && d != disk) || !d->hasExtendedSize()) continue;
        lbaPrimaries(d, write);
        lbaChain(d, write);
      }
    }
  }
  // Only the disk given is written; without one, every disk of the scope.
  for (da_computer* c = nextComputer(nullptr); c; c = nextComputer(c)) {
    if (computer && c != computer) continue;
    if (!write || disk) {
      refreshComputer(c, write, disk, false);
    } else {
      for (stddisk* d = c->disks.first; d; d = d->next) refreshComputer(c, true, d, false);
    }
  }
}

void applyLbaOption(stddisk* disk, bool write) {
  if (!disk) return;
  // Any setting other than 0 becomes 1 and is stored back, so the disk then holds a definite
  // choice; with 0 the types are only normalised.
  const uint8_t option = disk->useLbaTypes() == 0 ? 0 : 1;
  disk->setUseLbaTypes(option);
  normalizePartitionTypes(disk->computer, option != 0, disk, write);
}

}  // namespace volcore
