// iface.cpp --- the operation runner: the masked steps over source and destination processors
#include "generic/iface.h"

#include <cstring>

namespace volcore {

namespace {

// Q's sector range overlaps P's on the same device.
bool Overlaps(const FSProcessor& p, const FSProcessor& q) {
  // Without the null test, two processors that have no device would compare equal and look as if
  // they shared one.
  if (!p.device || p.device != q.device) return false;
  // Both ends are exclusive and computed in 64 bits, so a large start plus size does not wrap.
  // With p at 100 for 50 sectors, pEnd is 150: a q starting at 150 only touches it, one starting
  // at 149 overlaps.
  uint64_t pEnd = uint64_t{p.startSector} + p.partitionSectors;
  uint64_t qEnd = uint64_t{q.startSector} + q.partitionSectors;
  return p.startSector < qEnd && q.startSector < pEnd;
}

}  // namespace

// The steps share one source processor, p, which either kOpOpen or kOpFromRecord supplies. The
// check, label and restore fix-up steps are skipped without an error when p is empty, whereas a
// copy or an image throws.
void ProcessVolume(uint32_t mask, const FormatParameters* paramsIn, PartitionInformation* source,
                   PartitionInformation* destination, uint8_t* modified,
                   simpledisk* outputDevice, NumberArray* regions, Bitmap* used) {
  FormatParameters zero{};
  const FormatParameters& params = paramsIn ? *paramsIn : zero;
  std::unique_ptr<FSProcessor> p;

  if ((mask & (kOpOpen | kOpImage | kOpFinishRestore)) && (!source || !source->device))
    throw Error(ErrNoSourceDrive);

  // Without these bits the destination record only receives what was learnt about the source; with
  // one of them set it is left to the later steps.
  const bool noTarget = !(mask & (kOpLabel | kOpLayout | kOpImage));

  if (mask & kOpOpen) {
    try {
      if ((mask & kOpLayout) && params.kind == kFsNone) {
        p = OpenFileSystem(*source, kFsNone);
        p->LoadPartitionInfo(*source);
      } else if (!source->detect || (mask & kOpImage)) {
        p = OpenFileSystem(*source, source->kind);
      } else {
        p = DetectFileSystem(*source, source->kind);
      }
    } catch (const ErrorInSuperblock& e) {
      if (noTarget && destination) {
        destination->kind = e.kind;
        // A refused volume still shows the block size and name it was read with.
        if (e.sectorsPerBlock != 0) {
          destination->sectorsPerBlock = e.sectorsPerBlock;
          std::memcpy(destination->label, e.label, sizeof destination->label);
        }
      }
      throw;
    }
    if (noTarget && destination) {
      // If detection found another kind, the values in the source record belong to a different
      // file system, so they are taken from the processor instead.
      if (p->GetType() != source->kind)
        p->SavePartitionInfo(*destination);
      else if (destination != source)
        *destination = *source;
    }
  }

  if ((mask & kOpCheck) && p) {
    const bool sameKind = p->GetType() == source->kind;
    p->checkedFromImage = (mask & kOpFromImage) != 0;
    // Earlier results are offered to the check only if the record is of the same kind and went
    // through a full check; otherwise it gets null.
    p->Check(!(mask & kOpCheckFull), p->checkedFromImage, sameKind && source->checked ? source : nullptr);
  }

  if (noTarget && p && destination) {
    p->SavePartitionInfo(*destination);
    if (mask & kOpCheckFull) destination->checked = 1;
  }

  if ((mask & kOpSnapshotMap) && p && regions && used) p->GetSnapshotMap(*regions, *used);

  if (mask & kOpFromRecord) {
    if (!source) throw Error(ErrNoSourceDrive);
    uint8_t kind = kFsNone;
    // With params.kind 0 the processor stays of kind 0 and neither test applies, so an unchecked
    // partition can still be imaged raw.
    if (params.kind != kFsNone) {
      if ((mask & kOpLayout) && source->error) throw Error(ErrResizeImpossible);
      if ((mask & kOpImage) && !source->checked) throw Error(ErrBackupUnchecked);
      kind = source->kind;
    }
    p = CreateFSProcessor(kind);
    // Only steps that transfer sectors need a device; a resize calculation works from the record's
    // values alone.
    if (mask & (kOpImage | kOpFinishRestore))
      p->Attach(source->device, source->sectorSize, source->startSector, source->sectorCount,
                source->cancelFlag, nullptr, 0);
    p->LoadPartitionInfo(*source);
  }

  if ((mask & kOpLabel) && p) {
    uint32_t before = p->sectorsWritten;
    try {
      p->SetVolumeLabel(params);
    } catch (...) {
      // Comparing with the count from before the step means a failure ahead of the first write
      // leaves the caller's flag as it was.
      if (modified && p->sectorsWritten != before) *modified = 1;
      throw;
    }
    PartitionInformation saved{};
    p->SavePartitionInfo(saved);
    if (destination) std::memcpy(destination->label, saved.label, sizeof saved.label);
  }

  if (mask & kOpLayout) {
    std::unique_ptr<FSProcessor> q = CreateFSProcessor(params.kind);
    const bool copying = (mask & kOpCopy) != 0;
    if (mask & (kOpFormat | kOpCopy)) {
      if (!destination || !destination->device) throw Error(ErrNoDestinationDrive);
      CancelByte* cancel = copying && source ? source->cancelFlag : destination->cancelFlag;
      q->Attach(destination->device, destination->sectorSize, destination->startSector,
                destination->sectorCount, cancel, params.progress, 0);
    } else {
      if (!destination) throw Error(ErrNoDestinationDrive);
      q->Attach(nullptr, destination->sectorSize, 0, destination->sectorCount, nullptr,
                params.progress, 0);
    }
    q->CalculateParameters(params, p.get());
    if (mask & kOpFormat) q->Format();
    if (copying) {
      if (!p) throw Error(ErrNoSourceDrive);
      // A move onto an overlapping place cannot stop half-way without
      // destroying the volume: it runs to the end.
      const bool overlap = Overlaps(*p, *q);
      if (overlap) {
        // Both processors can hold the source's cancel flag, so both have to let go of it.
        p->DetachCancelFlag();
        q->DetachCancelFlag();
      }
      uint32_t before = q->sectorsWritten;
      try {
        q->CopyFrom(*p);
      } catch (...) {
        if (modified && q->sectorsWritten != before) *modified = 1;
        throw;
      }
    }
    // Source and destination may be the same record, so the mark is read before that record is
    // overwritten.
    uint8_t sourceChecked = source ? source->checked : 0;
    q->SavePartitionInfo(*destination);
    // A layout worked out from a record is only as reliable as that record: an unchecked source
    // gives 0 here, a checked one 1. Formatted, copied and freshly calculated layouts get 1.
    destination->checked = (mask & kOpFromRecord) ? sourceChecked : 1;
  }

  if (mask & kOpImage) {
    if (!p) throw Error(ErrNoSourceDrive);
    std::unique_ptr<FSProcessor> n = CreateFSProcessor(kFsNone);
    n->Attach(outputDevice, source->sectorSize, 0, source->sectorCount, source->cancelFlag,
              params.progress, 0);
    p->CopyUsedSectors(*n);
  }

  if ((mask & kOpFinishRestore) && p) p->FinishRestore(params);
}

const ErrorEntry* ProcessVolumeSafe(uint32_t mask, const FormatParameters* params,
                                    PartitionInformation* source,
                                    PartitionInformation* destination, uint8_t* modified) {
  NewHandler newHandler;
  try {
    ProcessVolume(mask, params, source, destination, modified);
    return nullptr;
  } catch (const ResizeRequired&) {
    if (!(mask & kOpLabel)) return &ErrUnexpectedResize;
  } catch (const Error& e) {
    return e.entry();
  } catch (...) {
    return &ErrInternal;
  }

  // The label needs a larger structure (a FAT root directory): copy the
  // volume onto itself with a new layout that carries the label.
  FormatParameters copy{};
  copy.kind = source ? source->kind : kFsNone;
  if (params) {
    copy.setLabel = params->setLabel;
    std::memcpy(copy.label, params->label, sizeof copy.label);
  }
  if (modified) *modified = 0;
  try {
    // kOpLabel is absent from this mask, so the label travels in the copy's parameters. When both
    // arguments are the same record the ranges overlap, and the copy cannot be cancelled once it
    // starts.
    ProcessVolume(kOpOpen | kOpCheck | kOpCheckFull | kOpLayout | kOpCopy, &copy, source,
                  destination, modified);
    return nullptr;
  } catch (const ResizeRequired&) {
    return &ErrUnexpectedResize;
  } catch (const Error& e) {
    return e.entry();
  } catch (...) {
    return &ErrInternal;
  }
}

}  // namespace volcore
