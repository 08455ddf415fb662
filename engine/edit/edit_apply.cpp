// edit_apply.cpp --- putting a placed edit into the model: the new partition, its type, slot and state
#include "engine/disk/computer.h"
#include "engine/edit/edit_internal.h"
#include "engine/disk/holder.h"
#include "engine/disk/partition_edit.h"
#include "engine/disk/partition_type.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/edit/type_repair.h"

namespace volcore {

namespace {

// What a removed partition needs to be put back where it was.
struct OldPlace {
  bool valid = false;
  stddisk* disk = nullptr;
  uint32_t start = 0, relStart = 0, size = 0;
  bool primary = false;
  uint8_t slot = kNoSlot, type = 0;
};

OldPlace placeOfPartition(holder* h) {
  OldPlace o;
  SlotEntry* entry = h ? h->slotEntry() : nullptr;
  if (!entry) return o;
  o.valid = true;
  o.disk = h->disk;
  o.start = h->startSector;
  o.size = h->sectorCount;
  o.primary = h->isPrimary();
  o.slot = h->slotIndex;
  o.type = entry->type();
  o.relStart = o.primary ? o.start : entry->relStart();
  return o;
}

}  // namespace

bool applyEdit(bool write) {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  PartitionState* st = e.editState;
  if (!st || !e.placed || !e.targetDisk) return false;
  CurrentHolderGuard guard;
  st->editParameters = e.editParams;
  st->clampFat16 = e.clampFat16;
  st->newType = e.newType;
  st->shown = e.shown;

  // The modified partition gives its identity and volume to its successor.
  create_part_params params;
  const bool wasCurrent = e.editedHolder && ctx.currentHolder == e.editedHolder;
  if (isStandIn(e.editedHolder)) dropStandIn();
  holder* old = e.editedHolder;
  OldPlace back = placeOfPartition(old);
  if (old) {
    if (PartitionState** slot = old->sourceRecordSlot()) *slot = nullptr;
    keepUnownedState(st);
    if (wasCurrent) ctx.currentHolder = nullptr;
    removePartition(static_cast<partition_holder*>(old), write, false, &params);
    e.editedHolder = nullptr;
  }
  params.letter = e.driveLetter;

  stddisk* d = e.targetDisk;
  const bool primary = e.gap == 0;
  const uint32_t last = e.placedStart + e.placedSize - 1;
  uint8_t type = e.newType;
  if (!type || isExtendedType(type))
    type = partitionTypeForFsKind(e.shown.kind ? e.shown.kind : e.editParams.kind,
                                  last > d->lastChsSector(), e.placedSize, e.shown.flags);
  const uint8_t slot = primary && e.slotIndex < 4 ? e.slotIndex : kNoSlot;
  partition_holder* p = createPartition(e.placedStart, primary ? e.placedStart : e.gap, e.placedSize,
                                        primary, d, type, &params, write, slot);
  if (!p) {
    // No table can take it: the modified partition goes back where it was.
    if (back.valid)
      p = createPartition(back.start, back.relStart, back.size, back.primary, back.disk,
                          back.type, &params, false, back.slot);
    if (p) {
      *p->sourceRecordSlot() = st;
      attachedState(st);
      e.editedHolder = p;
      if (wasCurrent) ctx.currentHolder = p;
    } else {
      keepUnownedState(st);
    }
    ctx.status = kStatusNoSlot;
    return false;
  }
  e.editedHolder = p;
  if (wasCurrent) ctx.currentHolder = p;
  if (e.makeActive) setActivePartition(p, write);
  if (e.slotKind) setSlotKind(p, e.slotKind, write);
  *p->sourceRecordSlot() = st;
  attachedState(st);
  applyLbaOption(d, write);
  return true;
}

}  // namespace volcore
