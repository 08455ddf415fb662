// disk_copy_partitions.cpp --- the disk copy's partitions and outside sectors, each onto its copy
//
// Notes:
// - An archive partition is restored sector for sector (kind 0 asks for no new
//   layout); a local one is copied through the operation engine with the
//   source's kind, or raw when its scan failed. Both keep the boot sector:
//   the copy sits where the source sat.
// - The new partition keeps the source's letter when the destination computer
//   has it free; otherwise it takes the first free one, so copies never share
//   a letter.
#include <memory>
#include <vector>

#include "backup/archive/reader.h"
#include "engine/session/archive_computer.h"
#include "engine/disk/computer.h"
#include "engine/edit/disk_copy_internal.h"
#include "engine/disk/disk_extents.h"
#include "engine/disk/holder.h"
#include "engine/base/hooks.h"
#include "engine/disk/partition_info_ops.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "generic/iface.h"
#include "engine/disk/letters.h"

namespace volcore {

namespace {

partition_holder* copyOf(holder* source, stddisk* dest) {
  for (holder* h = dest->holders.first; h; h = h->next)
    if (h->isPartition() && h->startSector == source->startSector && h->sectorCount >= source->sectorCount)
      return static_cast<partition_holder*>(h);
  return nullptr;
}

// The letter the copy gets, taken out of the computer's free set; 0 for none.
uint8_t takeLetter(holder* source, da_computer* computer) {
  if (!computer) return 0;
  const int family = computer->systemFamily < kLetterFamilies ? computer->systemFamily : kLetterFamilies - 1;
  if (!isHardDiskLetter(source->letter(family))) return 0;
  uint8_t letter = source->letter(family);
  auto isFree = [&](uint8_t l) { return (computer->freeLetters >> (l - 'C')) & 1u; };
  if (!isFree(letter)) {
    letter = 0;
    for (uint8_t l = 'C'; l <= 'Z' && !letter; ++l)
      if (isFree(l)) letter = l;
    if (!letter) return 0;
  }
  computer->freeLetters &= ~(1u << (letter - 'C'));
  return letter;
}

// Fills `record` (bound to the copy) from the source partition. Answers the error.
const ErrorEntry* fillRecord(holder* source, PendingOperation& record, const PendingOperation& from) {
  SessionContext& ctx = context();
  FormatParameters params;
  InitFormatParams(params);
  params.keepBootSector = 1;
  params.progress = engineGetOverallProgressHook();
  if (auto* item = dynamic_cast<archive_holder*>(source)) {
    BackupImageReaderImp* reader = archiveReaderOfHolder(source);
    if (!reader) return &ErrInternal;
    return reader->RestorePartition(itemIndexOf(item), record.info, params);
  }
  params.kind = from.info.error ? 0 : from.info.kind;
  PartitionInformation original = from.info;
  original.cancelFlag = &ctx.cancel;
  uint8_t modified = 0;
  return CopyVolume(record.info, original, params, &modified);
}

}  // namespace

const ErrorEntry* copyPartitionOfDisk(holder* source, stddisk* dest, std::vector<PendingOperation*>& made) {
  SessionContext& ctx = context();
  partition_holder* target = copyOf(source, dest);
  // The source's table has no entry here: there is nothing to write into.
  if (!target) return nullptr;
  PartitionState* from = stateOf(source);
  PartitionState* state = stateOf(target);
  if (!state) {
    state = new PartitionState;
    *target->sourceRecordSlot() = state;
  }
  OperationSnapshot* before = ctx.summaryMode ? takeSnapshot(source) : nullptr;
  if (from) {
    state->shown = from->shown;
    bindPartitionInfo(state->shown, dest, target->startSector, target->sectorCount);
    state->source = from->source;
  }
  state->fromArchive = isArchiveDisk(source->disk);
  if (ctx.executeMode && from && from->source) {
    engineNotify(52);
    auto record = std::make_unique<PendingOperation>();
    copyPartitionInfo(record->info, from->source->info);
    bindPartitionInfo(record->info, dest, target->startSector, target->sectorCount);
    record->info.cancelFlag = &ctx.cancel;
    record->diskNumber = dest->diskNumber;
    if (const ErrorEntry* error = fillRecord(source, *record, *from->source)) {
      delete before;
      return error;
    }
    // The copy now holds what the record says: later model loads take it
    // instead of scanning again.
    PendingOperation* r = record.release();
    pendingInsert(r);
    made.push_back(r);
    state->source = r;
    state->shown = r->info;
  }
  target->createVolume(nullptr, takeLetter(source, dest->computer), ctx.executeMode);
  if (ctx.summaryMode) estimateOperationTime(52, before, takeSnapshot(target), 0);
  return nullptr;
}

void copyOutsideSectors(stddisk* source, stddisk* dest) {
  if (isArchiveDisk(source)) {
    if (!hasDiskItem(source)) return;
    BackupImageReaderImp* reader = archiveReaderOf(source->computer);
    if (!reader) throw Error(ErrInternal);
    // The stored disk sectors are few; the copy runs to its end.
    if (const ErrorEntry* e = reader->RestoreDisk(archiveItemOf(source), dest, nullptr, engineGetOverallProgressHook()))
      throw Error(e);
    return;
  }
  uint32_t count = 0;
  const std::vector<uint32_t> ranges = diskExtents(source, count, false);
  std::vector<uint8_t> sector(source->sectorSize);
  for (uint32_t i = 0; i + 1 < count; i += 2)
    for (uint32_t n = 0; n < ranges[i + 1]; ++n) {
      const uint32_t at = ranges[i] + n;
      uint32_t done = 0;
      if (!source->Transfer(kTransferRead, at, sector.data(), 1, done)) throw Error(ErrRead);
      if (!dest->Transfer(kTransferWrite, at, sector.data(), 1, done)) throw Error(writeFailure());
    }
}

}  // namespace volcore
