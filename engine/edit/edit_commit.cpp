// edit_commit.cpp --- committing a partition edit: summary entry, or the real copy, restore or format
//
// Notes:
// - In execute mode nothing reaches the model before the data are in place:
//   the new record is filled first (restore from an archive, file-system
//   copy, or format) and only then is the partition written into its table.
// - A failed or cancelled operation deletes the new record and leaves the
//   tables as they were; a cancel is no failure and is not reported.
#include "backup/archive/reader.h"
#include "engine/session/archive_computer.h"
#include "engine/disk/boot_location.h"
#include "engine/disk/computer.h"
#include "engine/edit/edit_internal.h"
#include "engine/base/hooks.h"
#include "engine/disk/holder.h"
#include "engine/disk/partition_info_ops.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "generic/iface.h"

namespace volcore {

namespace {

// Some partition's state still reads the record.
bool recordInUse(const PendingOperation* record) {
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h))
    if (PartitionState* s = stateOf(h); s && s->source == record) return true;
  return false;
}

// Boot targets inside the source's range, found before the copy moves them.
struct FoundBoot {
  BootLocation at[2];
  int count = 0;
};

FoundBoot findBoots(holder* source, bool ownDiskToo) {
  FoundBoot f;
  if (!source || !source->disk) return f;
  BootLocation l{};
  if (findBootLocation(l, source->disk, source->startSector, source->sectorCount, false))
    f.at[f.count++] = l;
  if (ownDiskToo) {
    BootLocation own{};
    own.useOwnDisk = 1;
    if (findBootLocation(own, source->disk, source->startSector, source->sectorCount, false))
      f.at[f.count++] = own;
  }
  return f;
}

// The real work of the edit in execute mode. False: status 8 is set.
bool executeEdit() {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  PartitionState* st = e.editState;
  engineNotify(e.state);
  PendingOperation* src = e.kindChanged ? nullptr : st->source;
  const bool modify = e.state == 7 || e.state == 53;
  holder* sourceHolder = e.copySource ? e.copySource : (modify ? e.editedHolder : nullptr);

  auto* record = new PendingOperation;
  if (src) record->info = src->info;
  bindPartitionInfo(record->info, e.targetDisk, e.placedStart, e.placedSize);
  record->info.cancelFlag = &ctx.cancel;
  record->diskNumber = e.targetDisk->diskNumber;
  FormatParameters p = e.editParams;
  p.hiddenBase = e.gap ? e.placedStart - e.gap : 0;
  p.progress = engineGetOverallProgressHook();
  if (p.kind != kFsFat16 || p.clusterSize) p.allowLargeClusters = 1;

  const ErrorEntry* err = nullptr;
  uint8_t modified = 0;
  FoundBoot boots;
  if (src && src->archiveItem) {
    auto* item = static_cast<archive_holder*>(src->archiveItem);
    BackupImageReaderImp* reader = archiveReaderOfHolder(item);
    err = reader ? reader->RestorePartition(itemIndexOf(item), record->info, p) : &ErrRead;
    if (!err) bindPartitionInfo(record->info, e.targetDisk, record->info.startSector, record->info.sectorCount);
  } else if (src) {
    boots = findBoots(sourceHolder, modify);
    src->info.bootSectorAddress = boots.count ? boots.at[0].sector : 0;
    const bool keepSerial = modify || (e.placeLikeSource && sourceHolder && sourceHolder->disk != e.targetDisk);
    p.newSerial = keepSerial ? 0 : 1;
    err = CopyVolume(record->info, src->info, p, &modified);
    if (!err) {
      // The destination processor may start the volume later; the end stays.
      const uint32_t end = e.placedStart + e.placedSize;
      if (record->info.startSector > e.placedStart && record->info.startSector < end) {
        e.placedStart = record->info.startSector;
        e.placedSize = end - e.placedStart;
      }
      bindPartitionInfo(record->info, e.targetDisk, e.placedStart, e.placedSize);
      if (p.kind == kFsNone) adoptPartitionInfo(record->info, src->info);
    }
  } else {
    err = FormatVolume(record->info, p);
  }
  record->info.cancelFlag = &ctx.cancel;
  if (err) {
    ctx.lastError = err;
    if (err != &ErrCanceled) {
      const uint32_t object = sourceHolder ? sourceHolder->partitionId() : 0;
      engineReport(0, object, false, err->code, err->text, false);
    }
    if (modified && src) src->info.error = err;
    delete record;
    ctx.status = kStatusFailed;
    return false;
  }
  pendingInsert(record);
  PendingOperation* old = st->source;
  st->source = record;
  e.shown = record->info;
  e.kindChanged = false;
  if (!applyEdit(true)) {
    ctx.status = kStatusFailed;
    return false;
  }
  if (modify && old && old != record && !old->archiveItem && !recordInUse(old)) pendingDelete(old);
  if (record->info.bootSectorAddress)
    for (int i = 0; i < boots.count; ++i) {
      boots.at[i].sector = record->info.bootSectorAddress;
      applyBootLocation(boots.at[i]);
    }
  return true;
}

// The free-region copies of the target disk: the one the partition now uses
// goes, the free holders left inside it come.
void updateSpaceCopies() {
  EditContext& e = context().edit;
  stddisk* d = e.targetDisk;
  if (!d) return;
  const uint64_t first = e.placedStart - e.gap, last = uint64_t{e.placedStart} + e.placedSize - 1;
  for (holder* c = d->spaces.first; c;) {
    holder* next = c->next;
    if (c->startSector <= last && c->endSector() >= first) {
      const uint64_t from = c->startSector, to = c->endSector();
      listUnlink(d->spaces, c);
      delete c;
      for (holder* h = d->holders.first; h; h = h->next)
        if (h->isFreeSpace() && h->startSector >= from && h->endSector() <= to)
          listInsertSorted(d->spaces, new holder(d, h->startSector, h->sectorCount));
    }
    c = next;
  }
}

void closeEdit() {
  EditContext& e = context().edit;
  EditExtra& x = editExtra();
  if (x.replacedHidden && e.replacedHolder) e.replacedHolder->setHideMark(false);
  dropStandIn();
  // A state that never reached a partition goes with the edit.
  dropUnownedState();
  delete e.beforeSnapshot;
  e = EditContext{};
  x = EditExtra{};
}

}  // namespace

void commitEdit() {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  if (!e.editState) return;
  if (!e.changed) return closeEdit();
  // An apply commits its last open edit after its commands: an operation of
  // its own.
  GivenUpScope givenUp;
  CurrentHolderGuard guard;
  if (ctx.summaryMode) {
    OperationSnapshot* after = takeSnapshot(e.editedHolder);
    if (after) after->info.kind = e.editParams.kind;
    estimateOperationTime(e.relocation ? 71 : e.state, e.beforeSnapshot, after, 0);
    e.beforeSnapshot = nullptr;
  }
  bool ok = true;
  if (ctx.executeMode && !e.relocation && e.placed) ok = executeEdit();
  if (ok && e.placed) updateSpaceCopies();
  closeEdit();
}

}  // namespace volcore
