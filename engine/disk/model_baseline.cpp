// model_baseline.cpp --- tree copies, baselines, accept and revert
#include "engine/disk/model_baseline.h"

#include <cstring>

#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_table.h"
#include "engine/device/volume.h"

namespace volcore {

namespace {

// Copies partition trees and keeps one copy per disk as a baseline to which edits can be undone.
// The first load makes the baseline from the current tree; accepting replaces the baseline with a
// copy of the current tree, and reverting does the opposite. Either way the computers are
// refreshed before the free-space copies are rebuilt, because the refresh makes the holders they
// are copied from.
table_holder* copyTable(stddisk* disk, table_holder* src, table_holder* parent, int depth) {
  auto* t = new table_holder(disk, src->startSector, src->slotIndex, parent);
  t->sectorCount = src->sectorCount;
  t->removable = src->removable;
  const bool sameDisk = src->disk == disk;
  for (int i = 0; i < 4; ++i) {
    const SlotEntry& from = src->slots[i];
    SlotEntry& to = t->slots[i];
    std::memcpy(to.bytes, from.bytes, sizeof to.bytes);
    to.kind = from.kind;
    to.holder = nullptr;
    holder* h = from.holder;
    if (!h) continue;
    if (h->isTable()) {
      // The walker never builds a cycle; the cap guards a hand-made tree.
      if (depth < 4096) to.holder = copyTable(disk, static_cast<table_holder*>(h), t, depth + 1);
    } else if (h->isPartition()) {
      const uint32_t id = sameDisk ? h->partitionId() : newEditPartitionId();
      auto* p = new partition_holder(disk, h->startSector, h->sectorCount, h->slotIndex, t, id);
      // A clone, so that the two trees never share a handler object and one can be released while
      // the other lives on.
      if (sameDisk && h->volume()) p->setVolume(h->volume()->clone());
      to.holder = p;
    }
  }
  return t;
}

bool hasBothTrees(stddisk* d) {
  holder** cur = d->rootTableSlot();
  holder** base = d->baselineRootSlot();
  return d->opened && cur && base && *cur && *base;
}

void refreshAll() {
  for (da_computer* c = nextComputer(nullptr); c; c = nextComputer(c)) refreshComputer(c, false, nullptr, true);
}

}  // namespace

holder* copyTree(stddisk* disk, holder* sourceRoot) {
  if (!disk || !sourceRoot || !sourceRoot->isTable()) return nullptr;
  return copyTable(disk, static_cast<table_holder*>(sourceRoot), nullptr, 0);
}

void makeBaseline(stddisk* disk) {
  if (!disk) return;
  disk->saveProbeState();
  holder** cur = disk->rootTableSlot();
  holder** base = disk->baselineRootSlot();
  // An existing baseline is kept, so a second call only saves the probe state again.
  if (cur && base && *cur && !*base) *base = copyTree(disk, *cur);
}

void acceptEdits() {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    if (!hasBothTrees(d)) continue;
    d->detachHolders();
    holder** base = d->baselineRootSlot();
    delete *base;
    *base = nullptr;
    *base = copyTree(d, *d->rootTableSlot());
  }
  refreshAll();
  rebuildSpaces();
}

void revertEdits() {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    if (!hasBothTrees(d)) continue;
    d->restoreProbeState();
    // The edited tree is released while the slot still points to it. The slot then gets a copy
    // rather than the baseline itself, so the baseline remains for the next revert.
    d->releasePartitions();
    *d->rootTableSlot() = copyTree(d, *d->baselineRootSlot());
  }
  refreshAll();
  rebuildSpaces();
}

bool initialModel(da_computer* computer) {
  if (!computer) return false;
  const bool result = refreshModel(computer, kWalkNoMarks, nullptr);
  // Volumes are bound before the baselines are copied, so the baseline partitions get clones of
  // their handlers.
  if (computer->status == 0) computer->attachVolumes();
  for (stddisk* d = computer->disks.first; d; d = d->next)
    if (d->opened) makeBaseline(d);
  // Empty tables are removed only after the baseline copy, which therefore keeps them; this
  // refresh also records the letters of the volumes bound above.
  refreshModel(computer, kWalkRemoveEmpty, nullptr);
  rebuildSpaces();
  return result;
}

void destroyTrees(stddisk* disk) {
  if (!disk) return;
  disk->releasePartitions();
  holder** cur = disk->rootTableSlot();
  holder** base = disk->baselineRootSlot();
  if (!cur || !base) return;
  *cur = *base;
  *base = nullptr;
  // The baseline now sits in the current slot, so the same call frees it too.
  disk->releasePartitions();
}

void rebuildSpaces() {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    listDeleteAll(d->spaces);
    for (holder* h = d->holders.first; h; h = h->next)
      if (h->isFreeSpace()) listAppend(d->spaces, new holder(d, h->startSector, h->sectorCount));
  }
}

}  // namespace volcore
