// local_computer.cpp --- the local computer: opening, volume numbers, binding volumes to partitions
#include "engine/disk/local_computer.h"

#include "engine/disk/holder.h"
#include "engine/disk/model_baseline.h"
#include "engine/disk/physical_disk.h"
#include "engine/disk/tree_order.h"
#include "engine/disk/volume_w.h"

namespace volcore {

namespace {

// The partition of the disk (any depth of its tree) that starts at `start`
// and has no handler yet.
partition_holder* unboundPartitionAt(stddisk* disk, uint32_t start) {
  for (partition_holder* p : treePartitions(disk->rootTable()))
    if (p->startSector == start && !p->volume()) return p;
  return nullptr;
}

disk_w* diskByIndex(da_computer* c, uint32_t index) {
  for (stddisk* d = c->disks.first; d; d = d->next)
    if (auto* w = dynamic_cast<disk_w*>(d); w && w->driveIndex == index) return w;
  return nullptr;
}

}  // namespace

local_computer::~local_computer() { sbDoneLib(); }

vol_handler* local_computer::newVolumeHandler() { return new vol_handler_w; }

uint32_t local_computer::volumeNumber(const char16_t* path) {
  uint32_t n = 0;
  if (!path || sbGetVolumeNumber(path, &n) != SB_OK) return 0;
  return n;
}

void local_computer::attachVolumes() {
  uint32_t count = 0;
  if (sbGetVolumes(&count) != SB_OK) return;
  // Read even without volumes: a machine with none has every letter free,
  // and its new partitions must still get letters.
  freeLetters = initialFreeLetters = sbGetFreeLetters() / 4;
  if (count == 0) return;
  for (uint32_t i = 1; i <= count; ++i) {
    sbHandle handle = nullptr;
    if (sbOpenVolume(i, &handle) != SB_OK) continue;
    SbVolumeInfo info{};
    info.size = sizeof info;
    bool bound = false;
    // Only a volume of exactly one extent can be one partition.
    if (sbGetVolumeInfo(handle, &info) == SB_OK && info.extentsSize == sizeof(SbVolumeExtent)) {
      SbVolumeExtent extent{};
      info.extents = &extent;
      info.extentsSize = sizeof extent;
      if (sbGetVolumeInfo(handle, &info) == SB_OK && (extent.firstSector >> 32) == 0) {
        disk_w* disk = diskByIndex(this, extent.driveIndex);
        partition_holder* p =
            disk && disk->opened ? unboundPartitionAt(disk, static_cast<uint32_t>(extent.firstSector)) : nullptr;
        if (p) {
          p->setVolume(new vol_handler_w(info.volumeNumber, handle, info.letter));
          bound = true;
        }
      }
    }
    if (!bound) sbClose(handle);
  }
  for (stddisk* d = disks.first; d; d = d->next) {
    if (!d->opened) continue;
    for (partition_holder* p : treePartitions(d->rootTable()))
      if (!p->volume()) p->setVolume(new vol_handler_w);
  }
}

da_computer* openLocalComputer(uint32_t sessionFlags, bool* disksAdded) {
  if (disksAdded) *disksAdded = false;
  if (da_computer* c = getLocalComputer()) return c;
  auto* c = new local_computer;
  setLocalComputer(c);
  const bool added = openPhysicalDisks(c, sessionFlags);
  if (disksAdded) *disksAdded = added;
  initialModel(c);
  return c;
}

}  // namespace volcore
