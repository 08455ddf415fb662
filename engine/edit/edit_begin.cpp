// edit_begin.cpp --- opening a partition edit (create, copy, modify) and dropping it
#include <memory>

#include "engine/session/archive_computer.h"
#include "engine/session/command_internal.h"
#include "engine/disk/computer.h"
#include "engine/edit/edit_internal.h"
#include "engine/disk/holder.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "engine/device/volume.h"

namespace volcore {

// Opens a partition edit (create, copy or modify) in the session's edit context, or drops it, and
// owns the objects an edit needs before the model has them. beginEdit commits an edit that is
// still open, clears the context and fills it from the current partition or the current disk. A
// new partition's state stays in gUnowned until attachedState hands it over; gStandIn is a holder
// outside the disk's list that represents a placed edit. The context itself holds plain pointers
// to both, so they must be dropped together with it.
EditExtra& editExtra() {
  static EditExtra extra;
  return extra;
}

namespace {
std::unique_ptr<PartitionState> gUnowned;
std::unique_ptr<partition_holder> gStandIn;
}  // namespace

void placeStandIn() {
  EditContext& e = context().edit;
  if (!gStandIn || gStandIn->disk != e.targetDisk) {
    const bool wasCurrent = gStandIn && context().currentHolder == gStandIn.get();
    gStandIn = std::make_unique<partition_holder>(e.targetDisk, 0, 0, kNoSlot, nullptr, 0);
    if (wasCurrent) context().currentHolder = gStandIn.get();
  }
  gStandIn->startSector = e.placedStart;
  gStandIn->sectorCount = e.placedSize;
  e.editedHolder = gStandIn.get();
}

bool isStandIn(const holder* h) { return h && h == gStandIn.get(); }

void dropStandIn() {
  if (!gStandIn) return;
  SessionContext& ctx = context();
  if (ctx.currentHolder == gStandIn.get()) ctx.currentHolder = nullptr;
  if (ctx.edit.editedHolder == gStandIn.get()) ctx.edit.editedHolder = nullptr;
  gStandIn.reset();
}

void keepUnownedState(PartitionState* state) {
  // Without this return, the drop below would delete the very state that is then stored again.
  if (gUnowned.get() == state) return;
  dropUnownedState();
  gUnowned.reset(state);
}

// Gives up ownership without deleting, because the partition's slot now holds the state. A
// different unowned state is left alone.
void attachedState(PartitionState* state) {
  if (gUnowned.get() == state) (void)gUnowned.release();
}

void dropUnownedState() { gUnowned.reset(); }

void resetEditModule() {
  dropStandIn();
  EditContext& e = context().edit;
  // The context holds the snapshot as a plain pointer, so overwriting the context first would leak
  // it.
  delete e.beforeSnapshot;
  e = EditContext{};
  editExtra() = EditExtra{};
  dropUnownedState();
}

holder* editCurrentPartition() {
  holder* h = context().currentHolder;
  return h && h->isPartition() ? h : nullptr;
}

CurrentHolderGuard::CurrentHolderGuard() {
  holder* h = context().currentHolder;
  if (h && h->isFreeSpace()) {
    // Free space is remembered by disk and first sector, not by pointer, since table changes can
    // replace its holder.
    wasFree_ = true;
    disk_ = h->disk;
    sector_ = h->startSector;
  }
}

CurrentHolderGuard::~CurrentHolderGuard() {
  if (!wasFree_) return;
  holder* found = nullptr;
  if (disk_)
    for (holder* h = disk_->holders.first; h && !found; h = h->next)
      if (h->sectorCount && sector_ >= h->startSector && sector_ - h->startSector < h->sectorCount)
        found = h;
  // This may now be a partition: if free space began at sector 63 and a new partition starts
  // there, that partition becomes current. With no match it is null.
  context().currentHolder = found;
}

namespace {

// The place a partition takes in the free-space computation: a logical
// partition's starts at its extended boot record.
void placeOf(holder* h, uint32_t& start, uint32_t& size) {
  start = h->startSector;
  size = h->sectorCount;
  if (!h->isPrimary() && h->parentTable && h->parentTable->startSector < start) {
    // The size grows before the start moves, so the end stays put: start 2048, size 1000 and a
    // table at 1985 give start 1985, size 1063, both ending before 3048.
    size += start - h->parentTable->startSector;
    start = h->parentTable->startSector;
  }
}

uint8_t letterOf(holder* h) {
  vol_handler* v = h ? h->volume() : nullptr;
  return v ? v->letter() : 0;
}

}  // namespace

void beginEdit(uint8_t kind) {
  SessionContext& ctx = context();
  holder* current = editCurrentPartition();
  // Modifying the partition that is already being edited keeps the open edit and its unsaved
  // settings.
  if (kind == 2 && ctx.edit.editState && current && current == ctx.edit.editedHolder) return;
  if (ctx.edit.editState) {
    commitEdit();
    // The commit has closed the former edit even when it failed; no new one is opened then.
    if (ctx.status != kStatusOk) return;
  }
  EditContext& e = ctx.edit;
  e = EditContext{};
  editExtra() = EditExtra{};
  dropUnownedState();
  dropStandIn();
  const uint8_t state = kind == 2 ? 7 : kind == 1 ? 8 : 9;
  PartitionState* sourceState = nullptr;
  if (kind != 0) {
    sourceState = stateOf(current);
    if (!current || !current->disk || !sourceState) {
      ctx.status = kStatusNoPartition;
      return;
    }
    // Its sectors past 2^32 cannot be addressed: neither copied nor moved,
    // and no table could describe a resized one that keeps them.
    if (current->pastMbrLimit()) {
      ctx.status = kStatusCheckFailed;
      ctx.lastError = &ErrInvalidPartitionSize;
      return;
    }
    if (!ctx.journalSuppressed) current->lockVolume(2);
    placeOf(current, e.requestedStart, e.requestedSize);
    // A copy takes over the source's size but not its position.
    if (kind == 1) e.requestedStart = 0;
    e.newType = current->type();
    e.primaryCapable = current->isPrimary() || current->disk->hasFreeSlot();
    if (ctx.summaryMode) e.beforeSnapshot = takeSnapshot(current);
    e.slotKind = current->slotKind();
  } else {
    e.primaryCapable = true;
  }
  e.state = state;
  if (kind != 2) {
    e.slotIndex = kNoSlot;
    auto* fresh = new PartitionState;
    if (kind == 1) {
      *fresh = *sourceState;
      fresh->fromArchive = isArchiveDisk(current->disk);
    }
    // gUnowned must own the new state, since editState only borrows it; a modify borrows the
    // partition's own state instead.
    keepUnownedState(fresh);
    e.editState = fresh;
    e.editedHolder = nullptr;
    e.changed = true;
    e.targetDisk = ctx.currentDisk;
    // For a copy this replaces the value taken from the source's disk: the free slot has to be on
    // the target.
    e.primaryCapable = e.targetDisk && e.targetDisk->hasFreeSlot();
    e.primary = e.primaryCapable;
  } else {
    e.slotIndex = current->slotIndex;
    e.editState = sourceState;
    e.targetDisk = current->disk;
    e.editedHolder = current;
    e.primary = current->isPrimary();
    e.makeActive = current->isActive();
    e.driveLetter = letterOf(current);
  }
  PartitionState* s = e.editState;
  e.editParams = s->editParameters;
  e.editParams.setLabel = 0;
  e.shown = s->shown;
  if (kind == 0) e.editParams.kind = kFsFat16;
  else e.editParams.kind = s->fromArchive ? kFsNone : s->shown.kind;
  if (kind == 1 && s->source) e.copySource = current;
  e.kindChanged = false;
  e.relocation = 0;
  e.replacedHolder = nullptr;
  // Only a modify already has a position to place at this point.
  if (kind == 2) placeEdit();
}

void dropEdit() {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  if (!e.editState) return;
  if (isStandIn(e.editedHolder)) dropStandIn();
  holder* edited = e.editedHolder;
  const bool fresh = e.state != 7 && e.state != 53;
  // A new partition that never reached the model still takes its identity,
  // so that replays number later partitions alike.
  if (fresh && !edited) newEditPartitionId();
  dropUnownedState();
  delete e.beforeSnapshot;
  if (editExtra().replacedHidden && e.replacedHolder) e.replacedHolder->setHideMark(false);
  e = EditContext{};
  editExtra() = EditExtra{};
  // The partition itself goes as any other does.
  if (edited && ctx.currentHolder == edited) deleteCurrentPartition();
}

}  // namespace volcore
