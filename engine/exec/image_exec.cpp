// image_exec.cpp --- command 77: locks, rechecks and images the marked disks and partitions
//
// Notes:
// - Every walk runs three passes: the partition holding the archive, the rest
//   of its disk, then the other disks. The archive's own volume is never
//   locked or rechecked (the archive is being written into it) and is always
//   imaged live.
// - The builder is reached only through its virtual operations, so the engine
//   does not link the archive code.
#include "engine/exec/image_exec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/disk/boot_location.h"
#include "engine/session/command_extensions.h"
#include "engine/disk/computer.h"
#include "engine/disk/disk_extents.h"
#include "engine/session/disk_locks.h"
#include "engine/exec/image_exec_builder.h"
#include "engine/disk/holder.h"
#include "engine/base/hooks.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "engine/device/volume.h"

namespace volcore {

namespace {

uint32_t markOf(holder* h) { return std::max(h->imagingMark(), h->disk ? h->disk->imagingMark() : 0u); }

// Calls `visit` for every partition of `pass` (0 to 2) in disk order.
template <typename F>
void walkPass(int pass, holder* archive, F visit) {
  stddisk* archiveDisk = archive ? archive->disk : nullptr;
  if (pass == 0) {
    if (archive && archive->isPartition()) visit(archive);
    return;
  }
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    if ((pass == 1) != (d == archiveDisk)) continue;
    for (holder* h = d->holders.first; h; h = h->next)
      if (h->isPartition() && h != archive) visit(h);
  }
}

template <typename F>
void walkAll(holder* archive, F visit) {
  for (int pass = 0; pass < 3; ++pass) walkPass(pass, archive, [&](holder* h) { visit(pass, h); });
}

holder* archivePartition() {
  const uint32_t id = context().backup.archiveLocation;
  return id ? findPartitionById(id) : nullptr;
}

void lockPhase(holder* archive) {
  SessionContext& ctx = context();
  ProgressRecord* pr = diskIoProgressRecord();
  for (int pass = 1; pass < 3; ++pass)
    walkPass(pass, archive, [&](holder* h) {
      if (!markOf(h)) return;
      if (h->imagingMark() < h->disk->imagingMark()) h->setImagingMark(h->disk->imagingMark());
      if (h->volumeState() == 0) ++pr->total;
    });
  for (int pass = 1; pass < 3 && !ctx.cancel.load(); ++pass)
    walkPass(pass, archive, [&](holder* h) {
      if (ctx.cancel.load() || !markOf(h)) return;
      // A volume that will not lock is imaged live instead; nobody is asked.
      h->lockVolume(kLockExclusive | kLockShared);
    });
  if (pr->total) diskIoProgress(0, pr->total, pr->total);
  pr->done = pr->total = 0;
}

// The error a recognised file system's scan left in its record. A partition
// that no module recognised is imaged whole without a word.
const ErrorEntry* scanFailure(const PartitionInformation& info) {
  if (info.checked || info.kind == kFsNone || info.error == &ErrCanceled) return nullptr;
  return info.error;
}

void recheckPhase(holder* archive) {
  SessionContext& ctx = context();
  ProgressRecord* pr = engineProgressRecord();
  std::vector<holder*> due;
  for (int pass = 1; pass < 3; ++pass)
    walkPass(pass, archive, [&](holder* h) {
      PartitionState* s = stateOf(h);
      if (!markOf(h) || !s || !s->source || h->volumeState() == 0) return;
      if (needsRecheck(s->source, h) || scanFailure(s->source->info)) due.push_back(h);
    });
  for (holder* h : due) pr->total += scanFailure(stateOf(h)->source->info) ? 0 : 1;
  for (holder* h : due) {
    if (ctx.cancel.load()) break;
    // A volume that failed its scan when the disks were read is not checked
    // again; it is imaged sector by sector, and the user is told why as for a
    // failed check.
    if (const ErrorEntry* e = scanFailure(stateOf(h)->source->info)) {
      engineReport(0, h->partitionId(), true, e->code, e->text, true);
      continue;
    }
    // A failure stays in the record, which then is imaged sector by sector.
    recheckState(stateOf(h), h, true, false);
  }
  if (pr->total) engineProgress(0, false, pr->total, pr->total);
  pr->done = pr->total = 0;
}

ImageDiskFacts diskFactsOf(stddisk* d) {
  ImageDiskFacts r{};
  r.diskIndex = d->diskIndex();
  r.lastSector = d->lastSector;
  r.sectorsPerTrack = d->sectorsPerTrack;
  r.maxHead = d->maxHead;
  r.lastCylinder = d->lastCylinder;
  r.sectorSize = d->sectorSize;
  r.biosDriveKnown = d->biosDriveKnown ? 1 : 0;
  r.biosDrive = d->biosDrive;
  r.addressKind = d->addressKind;
  r.address2 = d->address2;
  r.address1 = d->address1;
  r.address3 = d->address3;
  // The record keeps 63 characters of the model; the rest of the field is zero.
  size_t n = 0;
  for (; n < d->model.size() && n < 63; ++n) {
    const char16_t c = d->model[n];
    r.model[n] = c < 0x80 ? static_cast<char>(c) : '?';
  }
  return r;
}

ImagePartitionFacts restoreOptionsOf(holder* h, const PartitionInformation& record) {
  ImagePartitionFacts o{};
  o.sectorMode = (h->imagingMark() > 1 || (h->volumeState() != 0 && !record.checked)) ? 1 : 0;
  o.isPrimary = h->isPrimary() ? 1 : 0;
  o.isActive = h->isActive() ? 1 : 0;
  o.slotKind = h->slotKind();
  o.type = h->type();
  for (int f = 0; f < kLetterFamilies; ++f) o.letters[f] = h->letter(f);
  for (int s = 0; s < kNumberSchemes; ++s) o.numbers[s] = h->number(s);
  return o;
}

// The sector of a boot target inside the partition, when it is one the
// archive can carry (a sector on a known drive, no further bytes); else 0.
uint32_t bootSectorInside(holder* h) {
  BootLocation loc;
  if (!findBootLocation(loc, h->disk, h->startSector, h->sectorCount, false)) return 0;
  return (loc.sector && loc.drive && !loc.extra[0] && !loc.extra[1]) ? loc.sector : 0;
}

struct Failure {
  const ErrorEntry* error = nullptr;
  stddisk* disk = nullptr;
  holder* partition = nullptr;
};

const ErrorEntry* addDisk(BackupImageBuilderImp* b, stddisk* d) {
  SessionContext& ctx = context();
  // A disk that is not marked itself still gets an item, without sectors.
  std::vector<uint32_t> pairs;
  uint32_t count = 0;
  if (const uint32_t mark = d->imagingMark()) {
    engineNotify(78);
    pairs = diskExtents(d, count, mark > 1);
  }
  return builderAddDisk(b, diskFactsOf(d), d, pairs.data(), count, &ctx.cancel, engineGetOverallProgressHook());
}

const ErrorEntry* addPartition(BackupImageBuilderImp* b, holder* h, int pass) {
  SessionContext& ctx = context();
  PartitionInformation& record = stateOf(h)->source->info;
  engineNotify(81);
  record.bootSectorAddress = bootSectorInside(h);
  if (!record.cancelFlag) record.cancelFlag = &ctx.cancel;
  vol_handler* volume = h->volume();
  void* live = (pass == 0 || h->volumeState() == 0) && volume ? volume->volumeHandle() : nullptr;
  // A partition without a known file system has no used-sector count in its
  // scan; it is imaged whole, never as an empty item.
  PartitionInformation handed = record;
  if (handed.kind == 0 && handed.fsSectors == 0) handed.fsSectors = handed.sectorCount;
  return builderAddPartition(b, live, handed, restoreOptionsOf(h, record), engineGetOverallProgressHook());
}

Failure executionPhase(BackupImageBuilderImp* b, holder* archive) {
  Failure f;
  stddisk* previous = nullptr;
  walkAll(archive, [&](int pass, holder* h) {
    if (f.error || !markOf(h)) return;
    if (h->disk != previous) {
      if ((f.error = addDisk(b, h->disk))) {
        f.disk = h->disk;
        return;
      }
      h->disk->setImagingMark(0);
      previous = h->disk;
    }
    PartitionState* s = stateOf(h);
    if (!s || !s->source) return;
    if ((f.error = addPartition(b, h, pass))) {
      f.disk = h->disk;
      f.partition = h;
      return;
    }
    h->setImagingMark(0);
  });
  return f;
}

}  // namespace

void ExecutePendingOperations(BackupImageBuilderImp* builder) {
  SessionContext& ctx = context();
  if (!builder) {
    ctx.status = kStatusNoExecutor;
    return;
  }
  if (ctx.backup.hasCompression) {
    builderSetCompression(builder, ctx.backup.compression);
  }
  holder* archive = archivePartition();
  ctx.lastError = nullptr;
  Failure f;
  try {
    lockPhase(archive);
    if (!ctx.cancel.load()) recheckPhase(archive);
    if (!ctx.cancel.load()) f = executionPhase(builder, archive);
    if (!f.error && !ctx.cancel.load()) {
      if (ctx.backup.reserveSize) engineNotify(76);
      f.error = builderFinish(builder);
    }
  } catch (const Error& e) {
    f.error = e.entry();
  } catch (...) {
    f.error = &ErrInternal;
  }
  // Without a successful finish the builder removes what it wrote.
  builderDestroy(builder);
  unlockAll(kLockExclusive, nullptr);
  if (f.error == &ErrCanceled || (!f.error && ctx.cancel.load())) {
    // A cancel is no failure: nothing is reported, the status stays clear,
    // and the last error says why the archive is not there.
    ctx.lastError = &ErrCanceled;
    return;
  }
  if (!f.error) return;
  ctx.lastError = f.error;
  engineReport(f.disk ? f.disk->diskNumber : 0, f.partition ? f.partition->partitionId() : 0, false,
               f.error->code, f.error->text, false);
  ctx.status = kStatusImageFailed;
}

void buildImageSummary() {
  SessionContext& ctx = context();
  stddisk* previous = nullptr;
  walkAll(archivePartition(), [&](int, holder* h) {
    stddisk* d = h->disk;
    if (!markOf(h)) return;
    if (d != previous) {
      previous = d;
      if (const uint32_t mark = d->imagingMark()) {
        OperationSummaryEntry* e = estimateOperationTime(78, takeSnapshot(d->rootTable()), takeSnapshot(d->rootTable()),
                                                         diskExtentsSectors(d, mark > 1));
        e->value1 = e->value2 = mark;
      }
    }
    if (!stateOf(h)) return;
    const uint32_t mark = markOf(h);
    OperationSummaryEntry* e =
        estimateOperationTime(81, takeSnapshot(h), nullptr, mark > 1 ? h->sectorCount : 0);
    e->value1 = e->value2 = mark;
  });
  if (ctx.backup.reserveSize) estimateOperationTime(76, nullptr, nullptr, ctx.backup.reserveSize);
}

void registerImageExecution() {
  CommandExtensions& ext = commandExtensions();
  ext.executePendingOperations = [](uintptr_t executor) {
    ExecutePendingOperations(reinterpret_cast<BackupImageBuilderImp*>(executor));
  };
  ext.buildImageSummary = buildImageSummary;
}

}  // namespace volcore
