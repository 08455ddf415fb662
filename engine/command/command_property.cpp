// command_property.cpp --- single-property commands, deleting a partition and clearing a disk
#include <cstring>

#include "engine/session/command_extensions.h"
#include "engine/session/command_internal.h"
#include "engine/disk/computer.h"
#include "engine/base/hooks.h"
#include "engine/disk/holder.h"
#include "engine/disk/partition_edit.h"
#include "engine/disk/partition_type.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "engine/edit/type_repair.h"
#include "engine/session/disk_locks.h"
#include "generic/iface.h"
#include "engine/disk/letters.h"

namespace volcore {

namespace {

// Changes one property of the current partition or disk, deletes the current partition, or removes
// all partitions from the current disk, leaving the outcome in ctx.status. The property and delete
// paths hand a partition under an open edit to the extension hooks and stop there. Otherwise the
// model changes in both modes, and the execute flag decides whether the disk is written too. In
// execute mode takeTableWriteFailures must run before the table writes to drain old failures, and
// endedByGivenUpWrite after them to catch a cancelled one. Summary mode snapshots the old state
// first so that the time can be estimated.
bool beingEdited(holder* h) {
  const EditContext& e = context().edit;
  return h && e.editState && h == e.editedHolder;
}

// Command 37 outside an edit: the status it ends with.
uint8_t setLabel(holder* h, const uint8_t* block) {
  SessionContext& ctx = context();
  PartitionState* s = stateOf(h);
  if (!s || !fsKindHasLabel(s->shown.kind) || fsKindLabelLength(s->shown.kind) == 0) return kStatusLabel;
  // The copy has a fixed size and looks for no terminator, so block must hold at least a whole
  // label field.
  std::memcpy(s->editParameters.label, block, sizeof s->editParameters.label);
  s->editParameters.setLabel = 1;
  if (ctx.executeMode && s->source) {
    uint8_t modified = 0;
    const ErrorEntry* err = SetVolumeLabelOp(s->source->info, s->editParameters, &modified);
    if (err == &ErrCanceled) {
      // Not reported, as no cancel is; but the apply stops, and says why.
      ctx.lastError = err;
      return kStatusFailed;
    }
    if (err) {
      ctx.lastError = err;
      engineReport(0, h->partitionId(), false, err->code, err->text, false);
      return kStatusLabel;
    }
    // Reached only when the volume write succeeded, so a failure leaves both the source record and
    // the shown label as they were.
    std::memcpy(s->source->info.label, block, sizeof s->source->info.label);
  }
  std::memcpy(s->shown.label, block, sizeof s->shown.label);
  return kStatusOk;
}

// After a command's table writes in execute mode: a write of the disk's
// tables that the user gave up ends it as cancelled, which is no success and,
// as no cancel is, not reported. Other write failures leave it as it was.
bool endedByGivenUpWrite(stddisk* d) {
  if (takeTableWriteFailures(d) != &ErrCanceled) return false;
  SessionContext& ctx = context();
  ctx.lastError = &ErrCanceled;
  ctx.status = kStatusFailed;
  return true;
}

}  // namespace

void propertyCommand(uint8_t code, uintptr_t arg) {
  SessionContext& ctx = context();
  holder* h = nullptr;
  stddisk* d = nullptr;
  // Code 38 acts on the disk and leaves h null; the tests of h further down rely on that to skip
  // the lock and to snapshot the root table instead.
  if (code == 38) {
    d = ctx.currentDisk;
    if (!d) {
      ctx.status = kStatusNoDisk;
      return;
    }
  } else {
    h = currentPartition();
    if (!h) {
      ctx.status = kStatusNoPartition;
      return;
    }
    d = h->disk;
  }
  if (!d->writable) {
    ctx.status = kStatusNotWritable;
    return;
  }
  if (h && !ctx.journalSuppressed) h->lockVolume(2);
  // For code 37 arg is a pointer to the label block, so null is refused before the edit hook or
  // setLabel can get it.
  if (code == 37 && !arg) {
    ctx.status = kStatusLabel;
    return;
  }
  if (beingEdited(h)) {
    if (CommandExtensions& ext = commandExtensions(); ext.editProperty) ext.editProperty(code, arg);
    else ctx.status = kStatusNoEdit;
    return;
  }
  if (code == 46 && (arg == 0 || isExtendedType(static_cast<uint8_t>(arg)))) {
    ctx.status = kStatusBadType;
    return;
  }
  // setLabel makes this test too, but only after the snapshot and the notification; refusing here
  // keeps both from happening for a file system without a label.
  if (code == 37) {
    PartitionState* s = stateOf(h);
    if (!s || fsKindLabelLength(s->shown.kind) == 0) {
      ctx.status = kStatusLabel;
      return;
    }
  }
  OperationSnapshot* before = ctx.summaryMode ? takeSnapshot(h ? h : d->rootTable()) : nullptr;
  if (ctx.executeMode) engineNotify(code);
  const bool write = ctx.executeMode;
  if (write) takeTableWriteFailures(d);  // what failed before is not this command's
  switch (code) {
    case 2: setActivePartition(h, write); break;
    case 34: setSlotKind(h, static_cast<uint8_t>(arg), write); break;
    case 46: setPartitionType(h, static_cast<uint8_t>(arg), write); break;
    case 50: setSlot(h, static_cast<uint8_t>(arg), write); break;
    case 38: d->setUseLbaTypes(static_cast<uint8_t>(arg != 0)); break;
    case 39: {
      const uint8_t letter = static_cast<uint8_t>(arg);
      // The volume layer's "no letter" is 0 (0x7F is only the model's answer).
      h->changeLetter(isHardDiskLetter(letter) ? letter : 0, write);
      break;
    }
    case 37:
      if (const uint8_t status = setLabel(h, reinterpret_cast<const uint8_t*>(arg)); status != kStatusOk)
        ctx.status = status;
      break;
  }
  // The disk's types follow its LBA option; only execute mode writes them.
  applyLbaOption(d, write);
  // The result is not needed: a given-up write has already set the status, and the summary step
  // runs either way.
  if (write) endedByGivenUpWrite(d);
  if (ctx.summaryMode) {
    OperationSnapshot* after = takeSnapshot(h ? h : d->rootTable());
    estimateOperationTime(code, before, after, 0);
  }
}

void deleteCurrentPartition() {
  SessionContext& ctx = context();
  holder* h = currentPartition();
  if (!h) {
    ctx.status = kStatusNoPartition;
    return;
  }
  if (beingEdited(h)) {
    if (CommandExtensions& ext = commandExtensions(); ext.dropEdit) ext.dropEdit();
    else ctx.status = kStatusNoEdit;
    return;
  }
  if (!ctx.journalSuppressed) h->lockVolume(2);
  OperationSnapshot* before = ctx.summaryMode ? takeSnapshot(h) : nullptr;
  if (ctx.executeMode) engineNotify(10);
  if (ctx.currentHolder == h) ctx.currentHolder = nullptr;
  // Read the disk while h is still in the model; the steps after removePartition work on d alone.
  stddisk* d = h->disk;
  if (ctx.executeMode) takeTableWriteFailures(d);
  removePartition(static_cast<partition_holder*>(h), ctx.executeMode, ctx.executeMode, nullptr);
  applyLbaOption(d, ctx.executeMode);
  if (ctx.executeMode) endedByGivenUpWrite(d);
  if (ctx.summaryMode) estimateOperationTime(10, before, nullptr, 0);
}

void clearCurrentDisk() {
  SessionContext& ctx = context();
  stddisk* d = ctx.currentDisk;
  if (!d) {
    ctx.status = kStatusNoDisk;
    return;
  }
  if (!d->writable) {
    ctx.status = kStatusNotWritable;
    return;
  }
  // Locking comes before the first removal, so a failed lock leaves the partitions and the current
  // holder untouched.
  if (!lockPartitions(d, 2, nullptr, false)) {
    ctx.status = kStatusFailed;
    return;
  }
  OperationSnapshot* before = ctx.summaryMode ? takeSnapshot(d->rootTable()) : nullptr;
  ctx.currentHolder = nullptr;
  if (ctx.executeMode) takeTableWriteFailures(d);
  // Searches again from the head after each removal instead of following a pointer out of a
  // removed holder. Tables and free spaces are skipped, and the loop ends when no partition is
  // left.
  for (;;) {
    holder* p = d->holders.first;
    while (p && !p->isPartition()) p = p->next;
    if (!p) break;
    if (!removePartition(static_cast<partition_holder*>(p), ctx.executeMode, ctx.executeMode,
                         nullptr)) {
      ctx.status = kStatusFailed;
      return;
    }
    // Checked after each removal, so a cancelled write stops the loop before the next partition is
    // touched; those already removed stay removed.
    if (ctx.executeMode && endedByGivenUpWrite(d)) return;
  }
  d->setOverlayType(0);
  if (ctx.executeMode) {
    engineNotify(3);
    rewriteRootTable(d);
    if (endedByGivenUpWrite(d)) return;
  }
  if (ctx.summaryMode) estimateOperationTime(3, before, takeSnapshot(d->rootTable()), 0);
}

}  // namespace volcore
