// edit_apply.cpp --- putting a placed edit into the model: the new partition, its type, slot and state
#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/disk/computer.h"
#include "engine/disk/model_refresh.h"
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

// A table write that failed: a write error is reported; a write the user
// gave up is a cancel, which nobody is told of, and which stops the apply.
void tableWriteFailed(const ErrorEntry& failure, uint32_t partitionId) {
  SessionContext& ctx = context();
  ctx.lastError = &failure;
  if (&failure == &ErrCanceled) ctx.status = kStatusFailed;
  else engineReport(0, partitionId, false, failure.code, failure.text, false);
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
  stddisk* d = e.targetDisk;
  stddisk* oldDisk = back.valid && back.disk != d ? back.disk : nullptr;
  if (write) {
    takeTableWriteFailures(d);
    if (oldDisk) takeTableWriteFailures(oldDisk);
  }
  if (old) {
    if (PartitionState** slot = old->sourceRecordSlot()) *slot = nullptr;
    keepUnownedState(st);
    if (wasCurrent) ctx.currentHolder = nullptr;
    // The emptied entry goes to disk with the new one, in one write of the
    // table: a failed write then leaves the old entry on disk.
    removePartition(static_cast<partition_holder*>(old), write, false, &params, false);
    e.editedHolder = nullptr;
  }
  params.letter = e.driveLetter;

  const bool primary = e.gap == 0;
  const uint32_t last = e.placedStart + e.placedSize - 1;
  uint8_t type = e.newType;
  if (!type || isExtendedType(type))
    type = partitionTypeForFsKind(e.shown.kind ? e.shown.kind : e.editParams.kind,
                                  last > d->lastChsSector(), e.placedSize, e.shown.flags);
  const uint8_t slot = primary && e.slotIndex < 4 ? e.slotIndex : kNoSlot;
  partition_holder* p = createPartition(e.placedStart, primary ? e.placedStart : e.gap, e.placedSize,
                                        primary, d, type, &params, write, slot);
  const ErrorEntry* writeFailed = nullptr;
  if (p && write) {
    if ((writeFailed = takeTableWriteFailures(d))) {
      // The new entry may not be on disk: out of the model with it, and the
      // old one goes back below, on disk as well.
      removePartition(p, false, true, &params);
      p = nullptr;
    } else if (oldDisk) {
      // A partition replaced on another disk leaves its table once the new
      // one is written. Should that fail, the new partition stands; the
      // failure is still told, and a cancel still stops the apply.
      refreshComputer(oldDisk->computer, true, oldDisk, true);
      if (const ErrorEntry* failure = takeTableWriteFailures(oldDisk)) tableWriteFailed(*failure, p->partitionId());
    }
  }
  if (!p) {
    // No table can take it, or it could not be written: the modified
    // partition goes back where it was.
    if (back.valid) {
      if (writeFailed) markTablesChanged(back.disk);
      p = createPartition(back.start, back.relStart, back.size, back.primary, back.disk,
                          back.type, &params, writeFailed != nullptr, back.slot);
      if (writeFailed) takeTableWriteFailures(back.disk);
    }
    if (p) {
      *p->sourceRecordSlot() = st;
      attachedState(st);
      e.editedHolder = p;
      if (wasCurrent) ctx.currentHolder = p;
    } else {
      keepUnownedState(st);
    }
    ctx.status = kStatusNoSlot;
    if (writeFailed) {
      ctx.status = kStatusFailed;
      tableWriteFailed(*writeFailed, p ? p->partitionId() : params.partitionId);
    }
    return false;
  }
  e.editedHolder = p;
  if (wasCurrent) ctx.currentHolder = p;
  if (e.makeActive) setActivePartition(p, write);
  if (e.slotKind) setSlotKind(p, e.slotKind, write);
  *p->sourceRecordSlot() = st;
  attachedState(st);
  applyLbaOption(d, write);
  // The new partition stands; a table write after it that the user gave up
  // still ends the edit as cancelled.
  if (write && takeTableWriteFailures(d) == &ErrCanceled) tableWriteFailed(ErrCanceled, p->partitionId());
  return true;
}

}  // namespace volcore
