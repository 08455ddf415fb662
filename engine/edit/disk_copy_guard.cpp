// disk_copy_guard.cpp --- the destination's table sectors and volume letters, kept while a disk copy runs
//
// Notes:
// - The copy clears the destination before it writes anything else, and the
//   new tables arrive last. A copy that fails or is cancelled in between
//   would leave a disk without any table; the sectors read here go back
//   instead, so the user keeps the partitions the disk had.
// - The clear deleted the volumes of those partitions: they are made again
//   with the letters they had.
#include <algorithm>

#include "engine/disk/computer.h"
#include "engine/edit/disk_copy_internal.h"
#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/session/pending.h"
#include "engine/disk/tree_order.h"
#include "engine/device/volume.h"

namespace volcore {

void DestinationGuard::save(stddisk* dest) {
  sectors_.clear();
  volumes_.clear();
  records_.clear();
  heldPartitions_ = false;
  const uint64_t count = dest->SectorCount();
  auto keep = [&](uint32_t number) {
    if (number >= count) return;
    for (const Sector& s : sectors_)
      if (s.number == number) return;
    Sector s{number, std::vector<uint8_t>(dest->sectorSize)};
    uint32_t done = 0;
    if (!dest->Transfer(kTransferRead, number, s.bytes.data(), 1, done)) throw Error(ErrRead);
    sectors_.push_back(std::move(s));
  };
  const uint32_t track = std::max<uint32_t>(dest->sectorsPerTrack, 1);
  for (uint32_t n = 0; n < track; ++n) keep(n);
  holder* root = dest->rootTable();
  for (table_holder* t : treeTables(root)) keep(t->startSector);
  for (partition_holder* p : treePartitions(root)) {
    heldPartitions_ = true;
    if (vol_handler* v = p->volume()) volumes_.push_back({p->startSector, p->sectorCount, v->letter()});
    if (PartitionState* s = stateOf(p); s && s->source) records_.push_back(s->source);
  }
}

const ErrorEntry* DestinationGuard::restore(stddisk* dest, const std::vector<PendingOperation*>& made) {
  const ErrorEntry* failure = nullptr;
  for (Sector& s : sectors_) {
    uint32_t done = 0;
    if (!dest->Transfer(kTransferWrite, s.number, s.bytes.data(), 1, done) && !failure) failure = &writeFailure();
  }
  forget(dest, made);
  for (partition_holder* p : treePartitions(dest->rootTable()))
    for (const Volume& v : volumes_)
      if (v.start == p->startSector && v.size == p->sectorCount) p->createVolume(nullptr, v.letter, true);
  return failure;
}

void DestinationGuard::forget(stddisk* dest, const std::vector<PendingOperation*>& made) {
  // The model follows the disk: the tree is read again from its sectors.
  dest->releasePartitions();
  refreshComputer(dest->computer, false, dest, false);
  // Records of this disk's partitions may describe sectors the copy wrote;
  // with no device they are never found again, and the next model load scans
  // the partitions anew. Pointers held elsewhere stay valid.
  for (PendingOperation* r : records_) r->info.device = nullptr;
  for (PendingOperation* r : made) r->info.device = nullptr;
}

}  // namespace volcore
