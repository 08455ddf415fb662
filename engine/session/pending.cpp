// pending.cpp --- the scan cache: find or scan a partition's record, rechecks
#include "engine/session/pending.h"

#include <cstring>

#include "engine/session/archive_computer.h"
#include "engine/disk/computer.h"
#include "engine/base/hooks.h"
#include "engine/disk/partition_type.h"
#include "engine/session/session_context.h"
#include "engine/device/volume.h"
#include "generic/iface.h"

namespace volcore {

namespace {
// Caches partition scans in a doubly linked list, so that a later request for the same device,
// start and size reuses the record. getPendingOperation searches the list and scans on a miss.
// When a holder's volume identity changes, needsRecheck discards the old outcome, recheckPartition
// scans again and recheckState copies the new result into the state's shown record. The list owns
// its records, and a PartitionState only points at one, so deleting a record leaves such a pointer
// dangling.
PendingOperation* gFirst = nullptr;
uint32_t gCount = 0;

// The volume's identity as the volume layer sees it now.
void volumeKeyOf(holder* h, uint32_t key[2]) {
  vol_handler* v = h ? h->volume() : nullptr;
  // The first word keeps a holder without a volume (0, 0) apart from one whose volume number is 0
  // (1, 0).
  key[0] = v ? 1 : 0;
  key[1] = v ? v->volumeNumber() : 0;
}

}  // namespace

PendingOperation::PendingOperation() {
  std::memset(letters, kNoLetter, sizeof letters);
  for (uint32_t& n : numbers) n = kNoNumber;
  InitPartitionInfo(info);
}

PartitionState* stateOf(holder* h) {
  PartitionState** slot = h ? h->sourceRecordSlot() : nullptr;
  return slot ? *slot : nullptr;
}

// Skipping bound records gives two holders with the same extent separate records during one model
// load.
PendingOperation* findPendingOperation(const simpledisk* device, uint32_t start, uint32_t size) {
  for (PendingOperation* p = gFirst; p; p = p->next)
    if (!p->bound && p->info.device == device && p->info.startSector == start &&
        p->info.sectorCount == size)
      return p;
  return nullptr;
}

void pendingInsert(PendingOperation* record) {
  record->prev = nullptr;
  record->next = gFirst;
  if (gFirst) gFirst->prev = record;
  gFirst = record;
  ++gCount;
}

// The record must be in the list, because the count drops without a check.
void pendingDelete(PendingOperation* record) {
  if (!record) return;
  if (record->prev) record->prev->next = record->next;
  else if (gFirst == record) gFirst = record->next;
  if (record->next) record->next->prev = record->prev;
  --gCount;
  delete record;
}

uint32_t pendingCount() { return gCount; }

void deleteAllPendingOperations() {
  while (gFirst) pendingDelete(gFirst);
}

// Bound flags mark records taken during one model load; a new load starts free.
void unbindAllPendingOperations() {
  for (PendingOperation* p = gFirst; p; p = p->next) p->bound = false;
}

PendingOperation* getPendingOperation(holder* h, bool keepLetters, CancelByte* cancel) {
  PendingOperation* record = findPendingOperation(h->disk, h->startSector, h->sectorCount);
  if (!record) {
    record = new PendingOperation;
    PartitionInformation& info = record->info;
    info.device = h->disk;
    info.sectorSize = h->disk->sectorSize;
    info.startSector = h->startSector;
    info.sectorCount = h->sectorCount;
    info.kind = fsKindForPartitionType(h->type());
    info.detect = 1;
    vol_handler* v = h->volume();
    // Scan under a lock when the volume layer gives one; an unlocked scan of
    // a mounted volume can still read a consistent enough picture to show.
    bool locked = v && (v->lockExclusive() || v->lockShared());
    // The check's error stays in the record.
    CheckVolume(info);
    if (locked) v->unlock();
    info.cancelFlag = cancel;
    // This is the baseline that needsRecheck compares with later.
    volumeKeyOf(h, record->volumeKey);
    pendingInsert(record);
  }
  // These values are not part of the lookup identity, so a record found in the cache is refreshed
  // as well.
  if (keepLetters) {
    for (int f = 0; f < kLetterFamilies; ++f) {
      record->letters[f] = h->letter(f);
      record->letterInfo[f] = h->letterInfo(f);
    }
    for (int s = 0; s < kNumberSchemes; ++s) record->numbers[s] = h->number(s);
    record->diskNumber = h->disk->diskNumber;
  }
  return record;
}

// Not a pure query: a changed identity clears the stored outcome and takes over the new key. With
// an unchanged key a stored error counts as an outcome, so a failed scan is not repeated.
bool needsRecheck(PendingOperation* record, holder* h) {
  uint32_t key[2];
  volumeKeyOf(h, key);
  if (key[0] != record->volumeKey[0] || key[1] != record->volumeKey[1]) {
    record->info.checked = 0;
    record->info.error = nullptr;
    record->volumeKey[0] = key[0];
    record->volumeKey[1] = key[1];
  }
  return !record->info.checked && !record->info.error;
}

// A null answer covers success, cancel and nothing to do; only updated tells that a new scan
// succeeded.
const ErrorEntry* recheckPartition(PendingOperation* record, holder* h, bool batch, bool& updated,
                                   bool quiet) {
  updated = false;
  record->rechecked = true;
  if (!needsRecheck(record, h) || (h->volumeState() & 0x10)) return nullptr;
  ProgressRecord* pr = engineProgressRecord();
  // Without a running phase this check becomes its own phase of one step; otherwise it counts as
  // one step of the caller's total.
  if (pr->total == 0) {
    pr->total = 1;
    pr->done = 0;
    engineProgress(h->partitionId(), false, 0, pr->total);
  }
  const ErrorEntry* err = record->archiveItem ? checkArchiveItem(record->archiveItem, record->info)
                                              : CheckVolumeStrict(record->info);
  // With a total of 3, the third check brings done to 3, sends the closing report and zeroes both
  // fields, so that the next check can open a new phase.
  if (++pr->done >= pr->total) {
    engineProgress(0, false, pr->total, pr->total);
    pr->done = pr->total = 0;
  }
  if (err == &ErrCanceled) return nullptr;
  if (err) {
    if (!quiet) engineReport(0, h->partitionId(), true, err->code, err->text, batch);
    return err;
  }
  updated = true;
  return nullptr;
}

void recheckState(PartitionState* state, holder* h, bool batch, bool quiet) {
  if (!state || !state->source) return;
  bool updated = false;
  recheckPartition(state->source, h, batch, updated, quiet);
  // After a failure, a cancel or no scan at all, the shown record stays as it was.
  if (!updated) return;
  state->shown = state->source->info;
  // A label set in the model must survive the rescan.
  if (state->editParameters.setLabel)
    std::memcpy(state->shown.label, state->editParameters.label, sizeof state->shown.label);
}

}  // namespace volcore
