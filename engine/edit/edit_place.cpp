// edit_place.cpp --- where the edited partition goes: region, size limits, placement and layout
//
// Notes:
// - Free-space holders are made anew by every model refresh, so the region
//   is kept as numbers, never as a holder pointer.
// - The edited partition is hidden while the free space is computed, so that
//   its own place counts as free (a logical one with its extended boot record).
// - Sizes of a logical placement include the gap between its extended boot
//   record and its start, as the queries report them.
#include <algorithm>

#include "engine/device/chs.h"
#include "engine/disk/computer.h"
#include "engine/edit/edit_internal.h"
#include "engine/disk/holder.h"
#include "engine/base/hooks.h"
#include "engine/disk/partition_info_ops.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "generic/iface.h"

namespace volcore {

namespace {

struct RegionFit {
  bool primary = false;
  bool logical = false;
};

bool isLogicalPart(holder* h) {
  return (h->isTable() && h->parentTable) || (h->isPartition() && !h->isPrimary());
}

// Which kinds of partition the free region [start, end] of `d` can take. The
// extended partition spans its extended boot records and logical partitions;
// a region inside it takes only logical ones, and a logical one outside it
// must not leave a primary partition between itself and the chain.
RegionFit regionFit(stddisk* d, uint64_t start, uint64_t end) {
  bool ext = false;
  uint64_t extStart = UINT64_MAX, extEnd = 0;
  for (holder* h = d->holders.first; h; h = h->next)
    if (isLogicalPart(h)) {
      ext = true;
      extStart = std::min<uint64_t>(extStart, h->startSector);
      extEnd = std::max<uint64_t>(extEnd, h->endSector());
    }
  const bool inside = ext && start > extStart && end < extEnd;
  RegionFit fit;
  fit.primary = d->hasFreeSlot() && !inside;
  fit.logical = d->canAddLogical();
  if (fit.logical && ext && !inside) {
    const uint64_t lo = std::min<uint64_t>(end, extEnd), hi = std::max<uint64_t>(start, extStart);
    for (holder* h = d->holders.first; h; h = h->next)
      if (h->isPartition() && h->isPrimary() && h->startSector > lo && h->endSector() < hi)
        fit.logical = false;
  }
  return fit;
}

// The length from `start` to the end of the cylinder that holds start + len - 1.
uint32_t roundToCylinderEnd(uint32_t start, uint32_t len, const ChsAddress& g) {
  uint32_t end = start + len - 1;
  alignLba(6, end, g);
  return end - start + 1;
}

struct Limits {
  uint32_t min = 0, max = 0, unrounded = 0;
};

// The layout with minimalSize on, then off, for a partition from `start` to
// the region's end. A failed layout falls back on 1 sector and the whole
// room, as computeLayout leaves them.
bool computeLimits(uint32_t start, uint32_t regionEnd, const ChsAddress& g, Limits& out) {
  EditContext& e = context().edit;
  if (start > regionEnd) return false;
  const uint32_t room = regionEnd - start + 1;
  const uint8_t saved = e.editParams.minimalSize;
  e.editParams.minimalSize = 1;
  computeLayout(start, room);
  const uint32_t smallest = e.shown.fsSectors;
  e.editParams.minimalSize = 0;
  computeLayout(start, room);
  const uint32_t largest = std::min(e.shown.fsSectors, room);
  const uint32_t cluster = e.shown.sectorsPerBlock;
  e.editParams.minimalSize = saved;
  if (smallest == 0 || largest == 0) return false;
  out.min = std::min(roundToCylinderEnd(start, std::min(smallest, room), g), room);
  out.unrounded = largest;
  out.max = std::min(roundToCylinderEnd(start, largest, g), room);
  // A FAT12/16 volume cannot use a whole further cluster: stop at the
  // previous cylinder end instead.
  if (e.editParams.kind == kFsFat16 && !e.clampFat16 && cluster && out.max - largest >= cluster) {
    uint32_t end = start + largest - 1;
    if (alignLba(3, end, g) && end >= start) out.max = end - start + 1;
  }
  out.min = std::min(out.min, out.max);
  return true;
}

// Step 4: a source whose data will be copied file-system-wise is checked.
bool recheckSource() {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  PendingOperation* src = e.editState->source;
  if (!src || e.kindChanged || e.editParams.kind == kFsNone) return true;
  holder* h = e.copySource ? e.copySource : e.editedHolder;
  if (!h) return true;
  recheckState(e.editState, h, false, true);
  if (src->info.error || ctx.cancel.load()) {
    ctx.status = kStatusCheckFailed;
    ctx.lastError = src->info.error ? src->info.error : &ErrCanceled;
    return false;
  }
  return true;
}

// Relocation (command 71): a partition is made around data that lie in free
// space as they are; its file system, when one is found, sets its size.
bool relocate(uint32_t rStart, uint32_t rEnd, const RegionFit& fit, const ChsAddress& g) {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  const uint32_t start = e.requestedStart;
  if (!start || start < rStart || start > rEnd || e.editState->source) {
    ctx.status = kStatusDoesNotFit;
    return false;
  }
  uint32_t size = e.requestedSize ? e.requestedSize : rEnd - start + 1;
  if (uint64_t{start} + size - 1 > rEnd) {
    ctx.status = kStatusDoesNotFit;
    return false;
  }
  uint32_t gap = 0;
  if (!(fit.primary && (e.primary || !fit.logical))) {
    uint32_t ebr = start;
    if (fit.logical && alignLba(11, ebr, g) && ebr >= rStart && ebr < start) gap = start - ebr;
    else if (!fit.primary) {
      ctx.status = kStatusNoSlot;
      return false;
    }
  }
  // Scan the range as a partition of its own would be scanned.
  holder probe(e.targetDisk, start, size);
  PendingOperation* record = getPendingOperation(&probe, false, &ctx.cancel);
  PartitionInformation& info = record->info;
  if (info.error && info.error->code >= 1 && info.error->code <= 6) {
    info.kind = kFsNone;
    info.error = nullptr;
  }
  if (info.kind != kFsNone && !info.error && info.fsSectors && info.fsSectors <= size) {
    uint32_t end = start + info.fsSectors - 1;
    if (alignLba(6, end, g) && end <= rEnd) size = end - start + 1;
    info.sectorCount = size;
  }
  e.editState->source = record;
  e.editParams.kind = info.kind;
  e.shown = info;
  e.regionStart = rStart;
  e.regionSize = rEnd - rStart + 1;
  e.gap = gap;
  e.placedStart = start;
  e.placedSize = size;
  e.minSize = e.maxSize = size + gap;
  e.limitsComputed = e.layoutComputed = e.placed = true;
  if (ctx.executeMode) engineNotify(71);
  return true;
}

// Everything but the model change, with the edited partition hidden.
bool placeHidden() {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  EditExtra& x = editExtra();
  stddisk* d = e.targetDisk;
  if (!d || !d->writable || d->sectorsPerTrack == 0) {
    ctx.status = kStatusDoesNotFit;
    return false;
  }
  const ChsAddress g = diskGeometry(*d);

  // 2. The region.
  bool found = false;
  uint32_t rStart = 0, rEnd = 0;
  RegionFit fit;
  for (holder* h = d->holders.first; h; h = h->next) {
    if (!h->isFreeSpace() || h->sectorCount == 0) continue;
    const RegionFit f = regionFit(d, h->startSector, h->endSector());
    if (f.logical && !f.primary && e.primary && !e.relocation) continue;
    if (e.requestedStart) {
      if (e.requestedStart < h->startSector || e.requestedStart > h->endSector()) continue;
    } else if (found && h->sectorCount <= rEnd - rStart + 1) {
      continue;
    }
    found = true;
    rStart = h->startSector;
    // Free space ends at the disk's last sector, within 32 bits.
    rEnd = static_cast<uint32_t>(h->endSector());
    fit = f;
    if (e.requestedStart) break;
  }
  if (!found) {
    ctx.status = kStatusDoesNotFit;
    return false;
  }
  // Free-space holders start aligned already (mode 5); aligning again would
  // step a track start on to the next track.
  e.regionStart = rStart;
  e.regionSize = rEnd - rStart + 1;
  e.regionChosen = true;
  e.usable = fit.primary != fit.logical;
  if (!fit.primary && !fit.logical) {
    ctx.status = kStatusNoSlot;
    return false;
  }
  if (e.relocation) return relocate(rStart, rEnd, fit, g);
  const bool logical = !(fit.primary && (e.primary || !fit.logical));

  // 4. The source is checked before its layout is trusted.
  if (!recheckSource()) return false;

  // 5. Limits.
  x.pinned = false;
  Limits at;
  if (!logical) {
    e.gap = 0;
    if (!computeLimits(rStart, rEnd, g, at)) {
      ctx.status = kStatusLimits;
      return false;
    }
    x.minAtRegionStart = at.min;
    e.minSize = at.min;
    e.maxSize = at.max;
    x.unroundedMax = at.unrounded;
    uint32_t cylinder = rStart;
    Limits there;
    if (alignLba(2, cylinder, g) && cylinder <= rEnd && computeLimits(cylinder, rEnd, g, there))
      e.minSize = there.min;
    else
      x.pinned = true;
  } else {
    uint32_t ebr = rStart, begin = 0;
    if (!alignLba(2, ebr, g) || ebr > rEnd || !(begin = ebr, alignLba(4, begin, g)) ||
        !computeLimits(begin, rEnd, g, at)) {
      ctx.status = kStatusLimits;
      return false;
    }
    e.gap = begin - ebr;
    e.minSize = at.min + e.gap;
    e.maxSize = at.max + e.gap;
    x.unroundedMax = at.unrounded + e.gap;
    x.minAtRegionStart = e.minSize;
  }
  e.limitsComputed = true;

  // 6. Placement.
  uint32_t alignedRegionStart = rStart;
  if (!alignLba(2, alignedRegionStart, g)) alignedRegionStart = rStart;
  uint32_t start = e.requestedStart ? e.requestedStart : rStart;
  uint64_t size = e.requestedSize ? e.requestedSize : e.regionSize;
  bool pinned = x.pinned;
  for (int round = 0; round < 4; ++round) {
    alignLba(1, start, g);
    if (pinned || start < alignedRegionStart) {
      start = rStart;
      pinned = true;
    }
    size = std::min<uint64_t>(size, x.unroundedMax);
    size = std::max<uint64_t>(size, pinned ? x.minAtRegionStart : e.minSize);
    if (pinned || start + size - 1 <= rEnd) break;
    start = static_cast<uint32_t>(uint64_t{rEnd} + 1 - std::min<uint64_t>(size, e.regionSize));
  }
  // The smallest size reported is the one that applied: a partition pinned
  // to the region's start ends on the same cylinder ends as one further on,
  // but starts earlier, so its smallest size differs.
  if (pinned) e.minSize = x.minAtRegionStart;
  uint32_t end = static_cast<uint32_t>(start + size - 1);
  alignLba(6, end, g);
  if (end > rEnd || size <= e.gap) {
    ctx.status = kStatusDoesNotFit;
    return false;
  }
  e.placedStart = start + e.gap;
  e.placedSize = end - start + 1 - e.gap;

  // 7. The new file system's layout.
  const ErrorEntry* err = computeLayout(e.placedStart, e.placedSize);
  if (err) {
    e.layoutComputed = false;
    ctx.status = kStatusLayoutFailed;
    ctx.lastError = err;
    return false;
  }
  PendingOperation* src = e.editState->source;
  if (e.editParams.kind == kFsNone && src && src->info.kind != kFsNone && !e.kindChanged)
    adoptPartitionInfo(e.shown, src->info);
  e.layoutComputed = true;
  e.placed = true;
  return true;
}

// A refused placement leaves the edit placed as it was before, as the model
// still shows it: the refused value stays stored and journaled (a replay is
// refused alike), and a commit, in execute mode as well, makes the partition
// of the last placement that succeeded.
struct LastPlacement {
  EditContext edit;
  EditExtra extra;

  static LastPlacement of(const EditContext& e) { return {e, editExtra()}; }
  void restore(EditContext& e) const {
    e.regionStart = edit.regionStart;
    e.regionSize = edit.regionSize;
    e.regionChosen = edit.regionChosen;
    e.usable = edit.usable;
    e.gap = edit.gap;
    e.minSize = edit.minSize;
    e.maxSize = edit.maxSize;
    e.limitsComputed = edit.limitsComputed;
    e.placedStart = edit.placedStart;
    e.placedSize = edit.placedSize;
    e.layoutComputed = edit.layoutComputed;
    e.placed = edit.placed;
    e.shown = edit.shown;
    EditExtra& x = editExtra();
    x.unroundedMax = extra.unroundedMax;
    x.minAtRegionStart = extra.minAtRegionStart;
    x.pinned = extra.pinned;
  }
};

}  // namespace

bool editSizeIsFree() {
  const EditContext& e = context().edit;
  const PendingOperation* src = e.editState ? e.editState->source : nullptr;
  return src && !e.kindChanged && e.editParams.kind == kFsNone &&
         (src->info.kind == kFsNone || src->info.error);
}

const ErrorEntry* computeLayout(uint32_t start, uint32_t size) {
  EditContext& e = context().edit;
  PartitionInformation& shown = e.shown;
  bindPartitionInfo(shown, e.targetDisk, start, size);
  FormatParameters p = e.editParams;
  if (editSizeIsFree()) {
    // The processor would refuse on purpose; the answer is the same.
    shown.kind = kFsNone;
    shown.fsSectors = p.minimalSize ? 1 : size;
    return nullptr;
  }
  if (p.kind != kFsFat16 || p.clusterSize) p.allowLargeClusters = 1;
  const ErrorEntry* err = nullptr;
  PendingOperation* src = e.editState ? e.editState->source : nullptr;
  if (!src || e.kindChanged) {
    err = CalculateLayout(shown, p);
  } else {
    PartitionInformation source = src->info;
    const bool otherCluster =
        p.kind == kFsNone && p.clusterSize && p.clusterSize != source.sectorsPerBlock;
    p.clusterSize = (source.kind == kFsNone || otherCluster) ? 2 : 0;
    err = CalculateResize(shown, source, p);
  }
  bindPartitionInfo(shown, e.targetDisk, start, size);
  if (err) shown.fsSectors = p.minimalSize ? 1 : size;
  return err;
}

bool editFitsWithout(holder* gone) {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  if (!e.editState) {
    ctx.status = kStatusNoEdit;
    return false;
  }
  CurrentHolderGuard guard;
  const LastPlacement last = LastPlacement::of(e);
  holder* hidden = isStandIn(e.editedHolder) ? nullptr : e.editedHolder;
  if (hidden) hidden->setHideMark(true);
  gone->setHideMark(true);
  const bool ok = placeHidden();
  gone->setHideMark(false);
  if (hidden) hidden->setHideMark(false);
  last.restore(e);
  return ok;
}

void placeEdit() {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  if (!e.editState) {
    ctx.status = kStatusNoEdit;
    return;
  }
  CurrentHolderGuard guard;
  const LastPlacement last = LastPlacement::of(e);
  e.regionChosen = e.placed = e.limitsComputed = false;
  holder* hidden = isStandIn(e.editedHolder) ? nullptr : e.editedHolder;
  if (hidden) hidden->setHideMark(true);
  const bool ok = placeHidden();
  if (hidden) hidden->setHideMark(false);
  if (!ok) return last.restore(e);
  if (e.relocation) {
    // The data stay where they are: the partition goes straight into the model.
    if (!ctx.journalSuppressed && !applyEdit(ctx.executeMode)) return last.restore(e);
    if (!ctx.journalSuppressed) commitEdit();
    return;
  }
  if (ctx.executeMode && (!e.editedHolder || isStandIn(e.editedHolder)) && e.state != 7 && e.state != 53) {
    placeStandIn();
    return;
  }
  if (!ctx.journalSuppressed && !ctx.executeMode && !applyEdit(false)) {
    ctx.status = kStatusNoSlot;
    last.restore(e);
  }
}

}  // namespace volcore
