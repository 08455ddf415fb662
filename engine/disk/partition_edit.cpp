// partition_edit.cpp --- partition editing operations over the in-memory tree
#include "engine/disk/partition_edit.h"

#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "engine/disk/boot_location.h"
#include "engine/device/chs.h"
#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_type.h"
#include "engine/device/volume.h"
#include "engine/device/volume_lock.h"

namespace volcore {

namespace {

// Edits a disk's partition tables in memory: creating, removing, moving, hiding and retyping
// partitions and choosing the active one. A table edit changes the entries and holders first,
// marks the table dirty if it is to be written, and then calls refresh, which recomputes the model
// and, with write set, writes the disk's tables. Volumes are created or deleted after that step.
// The params object carries a removed partition's identity and volume handler, so a later
// createPartition can bring it back.
void refresh(stddisk* disk, bool write) {
  if (disk && disk->computer) refreshComputer(disk->computer, write, disk, true);
}

// Every table of the tree, in walk order of their starts.
void collectTables(table_holder* t, std::vector<table_holder*>& out) {
  if (!t) return;
  out.push_back(t);
  for (SlotEntry& e : t->slots) collectTables(asTable(e.holder), out);
}

}  // namespace

create_part_params::~create_part_params() { delete volume; }

// Frees entry `index` by shifting entries towards the nearest free one, looking below first. With
// entry 0 free and 1 and 2 used, index 2 moves 1 to 0 and 2 to 1, so the order is kept. A full
// table is left as it is; both callers make sure that a free entry exists.
void moveSlot(table_holder* t, uint8_t index) {
  if (!t || index > 3 || !t->slots[index].used()) return;
  int empty = -1;
  for (int i = index - 1; i >= 0 && empty < 0; --i)
    if (!t->slots[i].used()) empty = i;
  for (int i = index + 1; i < 4 && empty < 0; ++i)
    if (!t->slots[i].used()) empty = i;
  if (empty < 0) return;
  const int step = empty < index ? 1 : -1;
  for (int i = empty; i != index; i += step) {
    t->slots[i] = t->slots[i + step];
    if (t->slots[i].holder) t->slots[i].holder->slotIndex = static_cast<uint8_t>(i);
  }
  t->slots[index].holder = nullptr;  // keeps its bytes until the caller overwrites them
}

partition_holder* createPartition(uint32_t start, uint32_t relativeStart, uint32_t size,
                                  bool primary, stddisk* disk, uint8_t type,
                                  create_part_params* params, bool write, uint8_t slot) {
  if (!disk) return nullptr;
  table_holder* root = asTable(disk->rootTable());
  if (!root) return nullptr;
  table_holder* table = nullptr;
  int index = -1;
  if (primary) {
    table = root;
    for (int i = 0; i < 4 && index < 0; ++i)
      if (!root->slots[i].used()) index = i;
    if (index < 0) return nullptr;
  } else {
    std::vector<table_holder*> tables;
    collectTables(root, tables);
    // The last table before `start` that has a link, or else a free entry (1, 2, 3, 0).
    table_holder* parent = nullptr;
    int parentSlot = -1;
    for (auto it = tables.rbegin(); it != tables.rend() && !parent; ++it) {
      table_holder* t = *it;
      if (t->startSector >= start) continue;
      for (int i = 0; i < 4 && parentSlot < 0; ++i)
        if (t->slots[i].used() && isExtendedType(t->slots[i].type())) parentSlot = i;
      for (int i : {1, 2, 3, 0}) {
        if (parentSlot >= 0) break;
        if (!t->slots[i].used()) parentSlot = i;
      }
      if (parentSlot >= 0) parent = t;
    }
    if (!parent) return nullptr;
    // relativeStart is the distance from the new table to its partition: start 1000063 with 63
    // puts the table at sector 1000000.
    const uint32_t ebrStart = start - relativeStart;
    table_holder* ebr = new table_holder(disk, ebrStart, static_cast<uint8_t>(parentSlot), parent);
    ebr->markRemovable();
    SlotEntry& link = parent->slots[parentSlot];
    if (link.used() && isExtendedType(link.type())) {
      // The chain goes on behind the new EBR.
      ebr->slots[1] = link;
      ebr->slots[1].kind = kSlotOrdinary;
      ebr->slots[1].setType(0x05);
      // The table that was linked here now hangs under the new one; without the new parent and
      // index, an edit that goes through them would change the wrong entry.
      if (holder* moved = ebr->slots[1].holder) {
        moved->slotIndex = 1;
        moved->parentTable = ebr;
      }
    }
    link.clear();
    link.setType(parent->isRoot() ? 0x05 : 0x05);
    link.holder = ebr;
    // Relative to the primary extended partition (absolute in the root).
    uint32_t extStart = ebrStart;
    if (!parent->isRoot()) {
      for (const SlotEntry& e : root->slots)
        if (e.used() && isExtendedType(e.type())) extStart = e.relStart();
    }
    // With the extended partition at 1000 and the new EBR at 5000, a link in another EBR stores
    // 4000 and one in the root 5000.
    link.setRelStart(parent->isRoot() ? ebrStart : ebrStart - extStart);
    link.setCount(1);
    parent->dirty = true;
    ebr->dirty = true;
    table = ebr;
    index = 0;
  }
  if (slot < 4) {
    moveSlot(table, slot);
    index = slot;
  }
  uint32_t id = params && params->partitionId ? params->partitionId : newEditPartitionId();
  partition_holder* p = new partition_holder(disk, start, size, static_cast<uint8_t>(index), table, id);
  SlotEntry& e = table->slots[index];
  e.clear();
  updateEntryChs(e.bytes, start, *disk);
  updateEntryChs(e.bytes + 4, start + size - 1, *disk);
  e.setCount(size);
  e.setType(type);
  e.setRelStart(relativeStart);
  e.holder = p;
  if (write) table->dirty = true;
  refresh(disk, write);
  if (params) {
    vol_handler* v = params->volume;
    // The handler is handed on, so the pointer is cleared; otherwise ~create_part_params would
    // delete it as well.
    params->volume = nullptr;
    p->createVolume(v, static_cast<uint8_t>(params->letter), write);
  }
  return p;
}

bool removePartition(partition_holder* p, bool write, bool deleteVolume, create_part_params* params,
                     bool writeTableNow) {
  if (!p || !p->parentTable) return false;
  // The boot target must not outlive its partition.
  if (write) clearBootTarget(p);
  stddisk* disk = p->disk;
  table_holder* t = p->parentTable;
  // The entry goes first so that the refresh no longer meets p, which stays valid until the end.
  // Do not use t after the refresh: compacting may have removed it as an empty table.
  t->slots[p->slotIndex].clear();
  if (write) t->dirty = true;
  refresh(disk, write && writeTableNow);
  vol_handler* v = p->volume();
  if ((write || deleteVolume) && v) {
    lockWithQuestion(v, kLockShared, p->partitionId(), false);
    v->deleteVolume();
  }
  // Identity and handler are taken out before p is deleted, and a handler still in params is freed
  // before it is replaced.
  if (params) {
    params->partitionId = p->partitionId();
    delete params->volume;
    params->volume = p->releaseVolume();
  }
  delete p;
  return true;
}

// Collects the write failures of the disk's tables and clears them, so each is reported once. A
// cancel outranks a write error wherever it stands in the tree; null means that no table failed.
const ErrorEntry* takeTableWriteFailures(stddisk* disk) {
  std::vector<table_holder*> tables;
  collectTables(asTable(disk ? disk->rootTable() : nullptr), tables);
  const ErrorEntry* failure = nullptr;
  for (table_holder* t : tables) {
    // A write the user gave up makes the whole a cancel.
    if ((t->flags & kHolderWriteFailed) && failure != &ErrCanceled)
      failure = t->writeError == &ErrCanceled ? &ErrCanceled : &ErrWrite;
    t->flags &= static_cast<uint8_t>(~kHolderWriteFailed);
    t->writeError = nullptr;
  }
  return failure;
}

void markTablesChanged(stddisk* disk) {
  std::vector<table_holder*> tables;
  collectTables(asTable(disk ? disk->rootTable() : nullptr), tables);
  for (table_holder* t : tables) t->dirty = true;
}

void setActivePartition(holder* p, bool write) {
  if (!p || !p->isPrimary()) return;
  table_holder* root = p->parentTable;
  // Sets the flag byte of all four entries, so p's entry is the only active one afterwards.
  for (int i = 0; i < 4; ++i) root->slots[i].bytes[0] = i == p->slotIndex ? 0x80 : 0;
  if (write) root->dirty = true;
  refresh(p->disk, write);
}

void setPartitionHideMark(holder* p, bool on) {
  if (!p || !p->parentTable) return;
  p->hideMark = on ? 2 : 0;
  table_holder* t = p->parentTable;
  if (!t->isRoot()) {
    if (!on) {
      t->hideMark = 0;
    } else {
      // A table counts as fully hidden (2) only if each used entry has a holder marked 2, links to
      // further tables included; otherwise it gets 1.
      bool all = true;
      for (const SlotEntry& e : t->slots)
        if (e.used() && !(e.holder && e.holder->hideMark == 2)) all = false;
      t->hideMark = all ? 2 : 1;
    }
  }
  refresh(p->disk, false);
}

void setSlotKind(holder* p, uint8_t kind, bool write) {
  SlotEntry* e = p ? p->slotEntry() : nullptr;
  if (!e || e->kind == kind) return;
  const uint8_t old = e->kind;
  e->kind = kind;
  // Without write only the model changes and the volume is left alone.
  if (!write) return refresh(p->disk, false);
  p->parentTable->dirty = true;
  refresh(p->disk, true);
  if (vol_handler* v = p->volume()) {
    if (kind == kSlotEmptied) {
      p->toggleLetterBit();
      v->deleteVolume();
    } else if (old == kSlotEmptied) {
      v->createVolume(static_cast<partition_holder*>(p));
    }
  }
}

void setPartitionType(holder* p, uint8_t type, bool write) {
  SlotEntry* e = p ? p->slotEntry() : nullptr;
  if (!e) return;
  e->setType(type);
  if (write) p->parentTable->dirty = true;
  refresh(p->disk, write);
}

void setSlot(holder* p, uint8_t index, bool write) {
  SlotEntry* e = p ? p->slotEntry() : nullptr;
  if (!e || index > 3 || index == p->slotIndex) return;
  table_holder* t = p->parentTable;
  const SlotEntry moved = *e;
  // Clearing p's old entry gives moveSlot the free entry it needs, hence the copy above. With
  // entries A B C and A moved to 2, B and C shift down and the result is B C A.
  e->clear();
  p->slotIndex = index;
  moveSlot(t, index);
  t->slots[index] = moved;
  if (write) t->dirty = true;
  refresh(p->disk, write);
}

void createPartitionVolume(partition_holder* p, vol_handler* handler, uint8_t letter, bool apply) {
  if (!handler && p->disk && p->disk->computer) handler = p->disk->computer->newVolumeHandler();
  if (!handler) return;
  p->setVolume(handler);
  vol_handler* v = p->volume();
  v->setLetter(letter);
  // An emptied entry gets its handler and letter but no volume; setSlotKind creates that when the
  // entry is written as another kind.
  if (apply && p->slotKind() != kSlotEmptied) v->createVolume(p);
}

}  // namespace volcore
