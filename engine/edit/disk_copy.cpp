// disk_copy.cpp --- command 28: a whole disk copied onto the current disk, also from an archive
//
// Notes:
// - Order: lock both disks, read the whole archive (when the source is one),
//   ask about what another program holds over the destination, clear it,
//   copy the source's tree, recheck the source, copy partition after
//   partition, and only then the sectors outside the partitions (the tables
//   among them). Until that last step the destination holds no usable
//   table. A failure or a cancel before any partition data was written puts
//   the destination's former table sectors back (DestinationGuard); after
//   that, the former table would describe mixed data, so the disk stays
//   cleared. A destination that held no partition gets its former sectors
//   back in either case: they describe nothing the copy wrote, and a blank
//   disk stays blank rather than gaining a table.
// - Only execute mode writes; model and summary modes change the model and
//   make the summary entries, so undo, redo and the summary replay it alike.
// - Apply calls the command without a catching edge: everything thrown here
//   ends as a failure of this command.
#include "engine/edit/disk_copy.h"

#include <new>
#include <vector>

#include "backup/archive/reader.h"
#include "engine/session/archive_computer.h"
#include "engine/session/command_extensions.h"
#include "engine/session/command_internal.h"
#include "engine/disk/computer.h"
#include "engine/edit/disk_copy_internal.h"
#include "engine/disk/disk_extents.h"
#include "engine/session/disk_locks.h"
#include "engine/disk/holder.h"
#include "engine/base/hooks.h"
#include "engine/disk/model_baseline.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/physical_disk.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "engine/device/volume.h"

namespace volcore {

namespace {

bool partitionsFit(stddisk* source, stddisk* dest) {
  for (holder* h = source->holders.first; h; h = h->next)
    if (h->isPartition() && uint64_t{h->startSector} + h->sectorCount > dest->SectorCount()) return false;
  return true;
}

// The tree to copy: an archive disk's tables come from its stored sectors.
holder* sourceRoot(stddisk* source) {
  if (!isArchiveDisk(source)) return source->rootTable();
  arc_pln_disk* view = tableViewOf(source);
  return view ? view->rootTable() : nullptr;
}

// Command 3 on the destination without a summary entry; false when a
// partition could not be removed.
bool clearDestination(stddisk* dest) {
  SessionContext& ctx = context();
  const uint8_t summary = ctx.summaryMode;
  stddisk* current = ctx.currentDisk;
  ctx.summaryMode = 0;
  ctx.currentDisk = dest;
  clearCurrentDisk();
  const bool ok = ctx.status == kStatusOk;
  ctx.status = kStatusOk;
  ctx.summaryMode = summary;
  ctx.currentDisk = current;
  return ok;
}

void commitEditOn(stddisk* dest) {
  SessionContext& ctx = context();
  const EditContext& e = ctx.edit;
  if (!e.editState) return;
  if (e.targetDisk != dest && !(e.editedHolder && e.editedHolder->disk == dest)) return;
  if (CommandExtensions& ext = commandExtensions(); ext.commitEdit) ext.commitEdit();
  ctx.status = kStatusOk;
}

// The destination's tree becomes a copy of `root` (none: it stays cleared).
void copySourceTree(stddisk* dest, holder* root) {
  holder** slot = dest->rootTableSlot();
  if (root && slot) {
    holder* copy = copyTree(dest, root);
    dest->releasePartitions();
    *slot = copy;
  }
  refreshComputer(dest->computer, false, dest, false);
}

// Command 19 on the source; false when it was cancelled.
bool recheckSource(stddisk* source) {
  SessionContext& ctx = context();
  stddisk* disk = ctx.currentDisk;
  holder* current = ctx.currentHolder;
  ctx.currentDisk = source;
  const bool done = runCommand(19, 0) != 0;
  ctx.currentDisk = disk;
  ctx.currentHolder = current;
  ctx.status = kStatusOk;
  return done;
}

uint32_t outsideSectors(stddisk* source) {
  if (hasDiskItem(source)) {
    DiskRecord record{};
    BackupImageReaderImp* reader = archiveReaderOf(source->computer);
    return reader && !reader->GetDiskInfo(archiveItemOf(source), record) ? record.storedSectors : 0;
  }
  return diskExtentsSectors(source, false);
}

struct Outcome {
  const ErrorEntry* error = nullptr;
  holder* partition = nullptr;  // the failing source partition
  bool failed = false;          // also without an entry (a partition that would not go)
  bool canceled = false;
  bool dataWritten = false;     // partition data reached the destination
};

// A cancel (the user's, or a write the user gave up) is an outcome of its
// own, not an error to report.
void takeCancel(Outcome& out) {
  if (out.error != &ErrCanceled) return;
  out.error = nullptr;
  out.canceled = true;
}

// Reads every item of an archive disk that the copy will write (each volume,
// chunk table and chunk), so that a damaged or missing volume fails the copy
// before the destination is touched. Answers the error and its partition.
const ErrorEntry* verifyArchiveSource(stddisk* source, holder*& failing) {
  if (!isArchiveDisk(source)) return nullptr;
  BackupImageReaderImp* reader = archiveReaderOf(source->computer);
  if (!reader) return &ErrInternal;
  CancelByte* cancel = &context().cancel;
  for (holder* h = source->holders.first; h; h = h->next) {
    auto* item = dynamic_cast<archive_holder*>(h);
    if (!item) continue;
    if (const ErrorEntry* e = reader->VerifyItem(itemIndexOf(item), cancel)) {
      failing = h;
      return e;
    }
  }
  return hasDiskItem(source) ? reader->VerifyItem(archiveItemOf(source), cancel) : nullptr;
}

// Everything after the locks: clear, tree, recheck, partitions, outside
// sectors. `cleared` tells whether the destination was touched.
Outcome copySteps(stddisk* source, stddisk* dest, DestinationGuard& guard, bool& cleared,
                  std::vector<PendingOperation*>& made) {
  SessionContext& ctx = context();
  Outcome out;
  try {
    if (ctx.executeMode && (out.error = verifyArchiveSource(source, out.partition))) return out;
    // Whatever another program holds over the destination is asked about
    // before anything is written: Cancel leaves the disk as it was.
    if (auto* physical = dynamic_cast<disk_w*>(dest); ctx.executeMode && physical && !physical->holdWhole()) {
      out.canceled = true;
      return out;
    }
    if (ctx.executeMode) guard.save(dest);
    cleared = true;
    if (!clearDestination(dest)) {
      out.failed = true;
      return out;
    }
    copySourceTree(dest, sourceRoot(source));
    if (!recheckSource(source)) {
      out.canceled = true;
      return out;
    }
    ProgressRecord* pr = diskIoProgressRecord();
    if (ctx.executeMode) {
      *pr = {0, 0};
      for (holder* h = source->holders.first; h; h = h->next)
        if (h->isPartition()) ++pr->total;
    }
    const uint32_t writtenBefore = dest->sectorsWritten;
    for (holder* h = source->holders.first; h; h = h->next) {
      if (!h->isPartition()) continue;
      const ErrorEntry* e = copyPartitionOfDisk(h, dest, made);
      out.dataWritten = dest->sectorsWritten != writtenBefore;
      if (e) {
        out.error = e;
        out.partition = h;
        break;
      }
      if (ctx.executeMode) diskIoProgress(h->partitionId(), ++pr->done, pr->total);
    }
    if (ctx.executeMode) *pr = {0, 0};
    // The new volumes' letters show in the model.
    refreshComputer(dest->computer, false, dest, false);
    if (out.error) return out;
    if (ctx.summaryMode)
      estimateOperationTime(28, takeSnapshot(source->holders.first), takeSnapshot(dest->rootTable()),
                            outsideSectors(source));
    if (ctx.executeMode) {
      engineNotify(28);
      copyOutsideSectors(source, dest);
    }
  } catch (const Error& e) {
    out.error = e.entry();
  } catch (const std::bad_alloc&) {
    out.error = &ErrNotEnoughMemory;
  } catch (...) {
    out.error = &ErrInternal;
  }
  return out;
}

}  // namespace

void copyDisk(uint32_t sourceDiskNumber) {
  SessionContext& ctx = context();
  stddisk* dest = ctx.currentDisk;
  if (!dest) {
    ctx.status = kStatusNoDisk;
    return;
  }
  if (!dest->writable) {
    ctx.status = kStatusNotWritable;
    return;
  }
  stddisk* source = findDiskByNumber(sourceDiskNumber);
  // An archive item that cannot be read would be skipped or copied wrong:
  // refuse before anything is written, and say why.
  if (const ErrorEntry* damage = source ? archiveDiskDamage(source) : nullptr) {
    ctx.lastError = damage;
    ctx.status = kStatusDiskCopy;
    return;
  }
  // A disk copied onto itself would be cleared before it is read; a source
  // partition past the destination's end would be a table no disk can hold.
  if (!source || source == dest || !source->isPresent() || source->sectorSize != dest->sectorSize ||
      !partitionsFit(source, dest)) {
    ctx.status = kStatusDiskCopy;
    return;
  }
  if (!lockPartitions(source, kLockShared, nullptr, false) || !lockPartitions(dest, kLockShared, nullptr, false)) {
    ctx.status = kStatusFailed;
    return;
  }
  commitEditOn(dest);

  DestinationGuard guard;
  bool cleared = false;
  std::vector<PendingOperation*> made;
  Outcome out = copySteps(source, dest, guard, cleared, made);
  takeCancel(out);
  if (!out.error && !out.failed && !out.canceled) return;

  try {
    if (cleared && ctx.executeMode && out.dataWritten) {
      // The former table would point at partitions the copy has partly
      // overwritten: the destination is left cleared, without any table
      // entry the copy may have written. One that described no partition
      // comes back as it was.
      clearDestination(dest);
      if (!guard.heldNoPartitions()) {
        guard.forget(dest, made);
      } else if (const ErrorEntry* e = guard.restore(dest, made); e && !out.error) {
        out.error = e;
      }
    } else if (cleared && ctx.executeMode) {
      if (const ErrorEntry* e = guard.restore(dest, made); e && !out.error) out.error = e;
    } else if (cleared) {
      clearDestination(dest);
    }
  } catch (const Error& e) {
    if (!out.error) out.error = e.entry();
  } catch (...) {
    if (!out.error) out.error = &ErrInternal;
  }
  takeCancel(out);
  ctx.currentHolder = nullptr;
  if (out.canceled && !out.error && !out.failed) {
    // A cancel is not reported, and the last error says why. In execute
    // mode it is no success either: the apply stops, and the destination
    // may hold part of the copy.
    ctx.lastError = &ErrCanceled;
    ctx.status = ctx.executeMode ? kStatusFailed : kStatusOk;
    return;
  }
  if (out.error) {
    ctx.lastError = out.error;
    engineReport(source->diskNumber, out.partition ? out.partition->partitionId() : 0, false, out.error->code,
                 out.error->text, false);
  }
  ctx.status = kStatusFailed;
}

void registerDiskCopy() {
  CommandExtensions& ext = commandExtensions();
  if (!ext.copyDisk) ext.copyDisk = copyDisk;
}

}  // namespace volcore
