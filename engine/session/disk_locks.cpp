// disk_locks.cpp --- volume locks over a disk's partitions, layout commit of all disks
#include "engine/session/disk_locks.h"

#include "engine/disk/computer.h"
#include "engine/base/hooks.h"
#include "engine/disk/tree_order.h"
#include "engine/device/volume.h"

namespace volcore {

// Locks, unlocks and commits by walking the disk list and each disk's partition tree.
// unlockPartitions follows the same walk order as lockPartitions, which lets a failed lock run be
// undone by walking again up to the partition that refused. The tree must therefore not change
// between the two walks.
uint32_t countLockable(stddisk* disk) {
  if (!disk) return 0;
  uint32_t n = 0;
  for (partition_holder* p : treePartitions(disk->rootTable()))
    if (p->volumeState() == 0) ++n;
  return n;
}

bool lockPartitions(stddisk* disk, uint32_t kinds, const volatile uint8_t* cancel, bool quiet) {
  if (!disk) return false;
  ProgressRecord* rec = diskIoProgressRecord();
  uint32_t total = 0;
  if (!quiet) {
    total = countLockable(disk);
    *rec = {0, total};
  }
  partition_holder* failed = nullptr;
  for (partition_holder* p : treePartitions(disk->rootTable())) {
    if (cancel && *cancel) break;
    // A refusal ends the walk only when kLockExclusive was asked; without it the partition is
    // passed over and the call can still answer true.
    if (!p->lockVolume(kinds) && (kinds & kLockExclusive)) {
      failed = p;
      break;
    }
  }
  if (!quiet && total != 0) {
    diskIoProgress(0, total, total);
    *rec = {0, 0};
  }
  if (!failed) return true;
  uint32_t undo = kinds;
  if (undo & kLockExclusive) undo &= ~kLockShared;
  unlockPartitions(disk, undo, failed);
  return false;
}

void unlockPartitions(stddisk* disk, uint32_t kinds, holder* upTo) {
  if (!disk) return;
  for (partition_holder* p : treePartitions(disk->rootTable())) {
    if (p == upTo) break;
    p->unlockVolume(kinds);
  }
}

void unlockAll(uint32_t kinds, holder* upTo) {
  // A disk whose tree does not hold upTo is unlocked in full.
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) unlockPartitions(d, kinds, upTo);
}

stddisk* commitAllDisks() {
  stddisk* failed = nullptr;
  // Transfer stands before the failed test so that short-circuiting cannot skip the commits after
  // a first failure.
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d))
    if (!d->Transfer(kTransferCommit, 0, nullptr, 1, transferScratch()) && !failed) failed = d;
  return failed;
}

}  // namespace volcore
