// query.cpp --- engineQuery: session, computer, disk, holder, edit and summary answers
#include "engine/command/query.h"

#include "engine/device/chs.h"
#include "engine/session/archive_computer.h"
#include "engine/session/command_internal.h"
#include "engine/session/command_view.h"
#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/command/journal.h"
#include "engine/session/pending.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "engine/device/volume_lock.h"
#include "engine/session/summary.h"

namespace volcore {

namespace {

// Answers a numeric query code with a single integer, which may carry a number, a flag or a
// pointer. runQuery offers the code to the session, computer, disk and edit tables in turn; each
// returns false for a code that is not its own. Item codes left over are answered from the summary
// walk's snapshots or from the current holder, its state and its record. Failures show only in
// ctx.status, which is reset at the start of each query except the status query, so an answer of 0
// needs the status to be understood.
uintptr_t signedByte(uint8_t v) {
  // Passing through int8_t makes 0xFF come back as -1 in full width, not as 255.
  return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int8_t>(v)));
}

bool anyImagingMark() {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    if (d->imagingMark()) return true;
    for (holder* h = d->holders.first; h; h = h->next)
      if (h->imagingMark()) return true;
  }
  return false;
}

// Table A. False when the code is not one of its codes.
bool sessionAnswer(uint8_t code, uintptr_t& a) {
  SessionContext& ctx = context();
  const ViewOptions& o = viewOptions();
  const OperationSummaryEntry* cur = ctx.summaryCursor;
  switch (code) {
    // Without a current computer this gives 0 and leaves the status alone, unlike the codes in
    // computerAnswer, which report kStatusNoComputer.
    case 27: a = ctx.currentComputer ? ctx.currentComputer->computerNumber : 0; return true;
    case 77: a = anyImagingMark(); return true;
    case 79: a = ctx.backup.buildSummary; return true;
    case 80: a = ctx.backup.hasCompression ? reinterpret_cast<uintptr_t>(ctx.backup.compression) : 0; return true;
    case 82: a = ctx.backup.archiveRate; return true;
    case 83: a = ctx.backup.archiveLocation; return true;
    case 84: a = ctx.cancel.load(); return true;
    case 85: a = ctx.verifyMode; return true;
    // Gives the previous command's or query's status, because runQuery does not reset it for this
    // code.
    case kQueryStatus: a = ctx.status; return true;
    case 90: a = ctx.summaryWalk; return true;
    case 91: a = cur != nullptr; return true;
    case 92: a = ctx.summaryAfter; return true;
    case 93: a = ctx.useSourceRecord; return true;
    case 94: a = o.includeTables; return true;
    case 95: a = o.computerFilter; return true;
    case 96: a = o.descending; return true;
    case 97: a = o.diskFilter; return true;
    case 98: a = signedByte(static_cast<uint8_t>(o.letterFamily)); return true;
    case 99: a = o.sortKey; return true;
    case 100: a = o.useNumbers; return true;
    case 101: a = o.numberScheme; return true;
    case 102: a = o.skipFree; return true;
    case 105: a = ctx.journalSuppressed; return true;
    case 153: a = ctx.currentComputer ? countDisks(ctx.currentComputer->disks) : 0; return true;
    case 164: a = pendingCount(); return true;
    case 168: a = journalCount(); return true;
    case 197: a = volumeForced(); return true;
    case 199: a = cur ? cur->code : 0; return true;
    case 200: a = cur ? cur->weight : 0; return true;
    case 201: a = summaryCount(); return true;
    case kQueryLastErrorCode: a = ErrorCode(ctx.lastError); return true;
    case kQueryLastErrorText: a = reinterpret_cast<uintptr_t>(ErrorText(ctx.lastError)); return true;
    case 210: a = sortedView().size(); return true;
    case 211: a = optionStackCount(); return true;
    default: return false;
  }
}

// Table B.
bool computerAnswer(uint8_t code, uintptr_t& a) {
  switch (code) {
    // This first switch only claims codes. It comes before the null check so that a foreign code
    // passes on to the next table without touching the status; a code added below must be added
    // here too.
    case 5: case 6: case 116: case 117: case 160: case 196: case 202: break;
    default: return false;
  }
  da_computer* c = context().currentComputer;
  if (!c) {
    context().status = kStatusNoComputer;
    a = 0;
    return true;
  }
  switch (code) {
    case 5: a = c != getLocalComputer(); break;
    case 6: a = c == getLocalComputer(); break;
    case 116: a = c->currentLetterFamily < 8; break;
    case 117: a = c->status; break;
    case 160: a = c->freeLetters; break;
    case 196: a = c->restartNeeded; break;
    case 202: a = signedByte(c->systemFamily); break;
  }
  return true;
}

// One holder whose source record is neither checked nor in error makes this false. Holders without
// state or source do not count, so a disk with none of them gives true.
bool diskNeedsNoRecheck(stddisk* d) {
  for (holder* h = d->holders.first; h; h = h->next) {
    PartitionState* s = stateOf(h);
    if (s && s->source && !s->source->info.checked && !s->source->info.error) return false;
  }
  return true;
}

// Only partitions count, so a disk without partitions gives true.
bool allVolumesLocked(stddisk* d) {
  for (holder* h = d->holders.first; h; h = h->next)
    if (h->isPartition() && h->volumeState() == 0) return false;
  return true;
}

// Table C.
bool diskAnswer(uint8_t code, uintptr_t& a) {
  switch (code) {
    case 19: case 31: case 32: case 38: case 78: case 86: case 207: break;
    default:
      // Both ranges are claimed whole, so 132 and 189 answer 0 with a good status and not as
      // unknown codes.
      if (!((code >= 130 && code <= 152) || (code >= 189 && code <= 193))) return false;
  }
  stddisk* d = context().currentDisk;
  if (!d) {
    context().status = kStatusNoDisk;
    a = 0;
    return true;
  }
  switch (code) {
    case 19: a = diskNeedsNoRecheck(d); break;
    case 31: a = d->diskIndex(); break;
    case 32: a = diskValue(d); break;
    case 38: a = d->useLbaTypes(); break;
    case 78: a = d->imagingMark(); break;
    case 86: a = allVolumesLocked(d); break;
    case 130: a = d->auxValue(); break;
    case 131: a = reinterpret_cast<uintptr_t>(d->biosParameters()); break;
    case 133: a = d->biosDrive; break;
    case 134: a = d->sectorsRead; break;
    case 135: a = d->sectorsWritten; break;
    case 136: a = d->hasSelected; break;
    case 137: a = d->biosDriveKnown; break;
    case 138: a = signedByte(d->addressKind); break;
    case 139: a = d->address2; break;
    case 140: a = d->address1; break;
    case 141: a = d->address3; break;
    case 142: a = d->hasExtendedSize(); break;
    case 143: a = d->isPresent(); break;
    case 144: a = d->hasBootRecord(); break;
    case 145: a = d->writable; break;
    // The pointer leads into the disk's own string, so it must not be used once the disk or that
    // string has changed.
    case 146: a = reinterpret_cast<uintptr_t>(d->model.c_str()); break;
    case 147: a = d->lastChsSector(); break;
    case 148: a = reinterpret_cast<uintptr_t>(d); break;
    case 149: a = d->lastSector; break;
    case 150: a = d->readRate; break;
    case 151: a = reinterpret_cast<uintptr_t>(d->devicePath.c_str()); break;
    case 152: a = d->overlayType(); break;
    case 190: a = d->lastCylinder; break;
    case 191: a = maxChsCylinder(d); break;
    case 192: a = d->maxHead; break;
    case 193: a = d->sectorsPerTrack; break;
    case 207: a = d->sectorSize; break;
    default: a = 0; break;  // 132, 189: reserved
  }
  return true;
}

// Table F (the open edit).
bool editAnswer(uint8_t code, uintptr_t& a) {
  const EditContext& e = context().edit;
  // These flags say how far the edit must have got before a code has a meaningful value: a region
  // chosen, a placement made or the limits computed.
  bool afterPlacement = false, afterSuccess = false, afterLimits = false;
  switch (code) {
    case 118: case 119: case 120: case 121: case 122: case 123: case 124: case 125: case 126:
    case 172: case 173: break;
    case 159: case 161: case 182: afterPlacement = true; break;
    case 166: case 167: afterSuccess = true; break;
    case 194: case 195: afterLimits = true; break;
    default: return false;
  }
  SessionContext& ctx = context();
  a = 0;
  if (!e.editState) {
    ctx.status = kStatusNoEdit;
    return true;
  }
  // An open edit that has not got that far answers 0 with kStatusNotAvailable; code 166 does so
  // until e.placed is set.
  if ((afterPlacement && !e.regionChosen) || (afterSuccess && !e.placed) ||
      (afterLimits && !e.limitsComputed)) {
    ctx.status = kStatusNotAvailable;
    return true;
  }
  // Gives three answers: 0 when the option is not set in the mask, 1 when it is set to off, 2 when
  // it is set to on. With mask 6 and values 2, option(8) is 0, option(4) is 1 and option(2) is 2.
  auto option = [&](uint32_t bit) -> uintptr_t {
    if (!(e.editParams.optionMask & bit)) return 0;
    return (e.editParams.optionValues & bit) ? 2 : 1;
  };
  switch (code) {
    case 118: a = e.state; break;
    case 119: a = e.editParams.clusterSize; break;
    case 120: a = e.editParams.fatCount; break;
    case 121: a = signedByte(e.editParams.kind); break;
    case 122: a = e.editParams.module12; break;
    case 123: a = option(4); break;
    case 124: a = option(8); break;
    case 125: a = option(2); break;
    // Counts root directory entries, 16 of 32 bytes to a 512-byte sector, so 32 sectors give 512.
    // Widening first keeps the product in full width.
    case 126: a = uintptr_t{e.editParams.rootDirSectors} * 16; break;
    case 159: a = e.regionStart; break;
    case 161: a = e.regionSize; break;
    // Codes 166 and 167 count the gap as part of the placement while its end stays put. Start 126,
    // size 1000 and gap 63 give 63 and 1063, and both pairs end at 1126.
    case 166: a = e.placedStart - e.gap; break;
    case 167: a = e.placedSize + e.gap; break;
    // The first test keeps an edit with no holder yet from matching a null current holder.
    case 172: a = e.editedHolder && e.editedHolder == ctx.currentHolder; break;
    case 173: a = e.layoutComputed; break;
    case 182: a = e.usable; break;
    case 194: a = e.maxSize; break;
    case 195: a = e.minSize; break;
  }
  return true;
}

// Table G (summary walk).
uintptr_t summaryAnswer(uint8_t code) {
  SessionContext& ctx = context();
  const OperationSummaryEntry* e = ctx.summaryCursor;
  if (!e) {
    ctx.status = kStatusNoPartition;
    return 0;
  }
  // This value belongs to the entry itself, so it is answered before a snapshot is required.
  if (code == 48) return ctx.summaryAfter ? e->value2 : e->value1;
  // Takes the side being walked and falls back to the other, so an entry with just one snapshot,
  // such as a deletion, answers from it on both sides.
  const OperationSnapshot* s = ctx.summaryAfter ? (e->after ? e->after : e->before)
                                                : (e->before ? e->before : e->after);
  if (!s) {
    ctx.status = kStatusNoPartition;
    return 0;
  }
  const int8_t family = viewOptions().letterFamily;
  // family is signed and indexes the letter arrays, so a negative or too large value must give
  // kNoLetter or 0 instead of reading outside them.
  const bool familyOk = family >= 0 && family < kLetterFamilies;
  switch (code) {
    case 2: return s->primaryActive;
    case 29: return s->numbers[0];
    case 34: return s->slotKind;
    case 36: return s->partitionId;
    case 39: return familyOk ? s->letters[family] : kNoLetter;
    case 46: return s->type;
    case 50: return s->slotIndex;
    case 54: return s->diskNumber;
    case 56: return s->startSector;
    // Primary is judged from the number alone: 4 gives 1, 5 gives 0.
    case 68: return s->numbers[0] < 5;
    case 70: return s->sectorCount;
    case 181: return 1;
    case 186: return familyOk ? s->letterInfo[family] : 0;
    case 198: return s->numbers[viewOptions().numberScheme];
    case 177: case 180: case 183: return 0;
    default: {
      uintptr_t a = 0;
      if (!recordField(s->info, s->diskNumber, code, a)) ctx.status = kStatusUnknownCode;
      return a;
    }
  }
}

bool isRootTable(holder* h) { return h->isTable() && h->parentTable == nullptr; }

// The record queries read for the current holder.
const PartitionInformation* recordOf(holder* h, PartitionState* s, uint32_t& diskNumber) {
  SessionContext& ctx = context();
  diskNumber = h && h->disk ? h->disk->diskNumber : 0;
  // The order decides which record wins: the source when asked for and present, then the open
  // edit's record for its own holder or for no holder, then the shown state. The source brings its
  // own disk number, which can differ from the holder's.
  if (ctx.useSourceRecord && s && s->source) {
    diskNumber = s->source->diskNumber;
    return &s->source->info;
  }
  if (ctx.edit.editState && (h == ctx.edit.editedHolder || !h)) return &ctx.edit.shown;
  return s ? &s->shown : nullptr;
}

// Tables D and E.
uintptr_t holderAnswer(uint8_t code) {
  SessionContext& ctx = context();
  const EditContext& e = ctx.edit;
  holder* h = ctx.currentHolder;
  // These codes need no current holder and are answered before the null check below, so they leave
  // the status good without one.
  switch (code) {
    // kNoNumber is turned into 0 here, whereas code 198 passes on what h->number(scheme) returns.
    case 29: return h ? (h->number(0) == kNoNumber ? 0 : h->number(0)) : 0;
    case 30: return ctx.currentDisk ? ctx.currentDisk->diskNumber : 0;
    case 35: return reinterpret_cast<uintptr_t>(h);
    case 48: return ctx.tag;
    case 52: return e.placeLikeSource;
    case 114: return anyComputerHasSpace();
  }
  if (!h) {
    // An edit whose partition is not placed yet answers for it.
    if (e.editState && !e.editedHolder) {
      if (code == 46) return e.newType;
      if (code == 68) return e.primary;
      uintptr_t a = 0;
      // Until a target disk is chosen the record is read with disk number 0.
      if (!recordField(e.shown, e.targetDisk ? e.targetDisk->diskNumber : 0, code, a))
        ctx.status = kStatusUnknownCode;
      return a;
    }
    ctx.status = kStatusNoPartition;
    return 0;
  }
  PartitionState* s = stateOf(h);
  const bool edited = e.editState && h == e.editedHolder;
  // Used by the codes that read s: a holder without state sets kStatusNoPartition, and the caller
  // then answers 0.
  auto needState = [&]() -> bool {
    if (s) return true;
    ctx.status = kStatusNoPartition;
    return false;
  };
  const int8_t family = viewOptions().letterFamily;
  const bool fromSource = ctx.useSourceRecord && s && s->source;
  switch (code) {
    case 53:
      // For the edited partition a changed kind counts the same as having no source. The open
      // edit's values are used here, not those in the model's state.
      if (edited) return e.editState && (!e.editState->source || e.kindChanged);
      return needState() ? s->source == nullptr : 0;
    case 57:
      if (edited) return e.clampFat16;
      return needState() ? s->clampFat16 : 0;
    case 59:
      if (edited) return e.editParams.allowLargeClusters;
      return needState() ? s->editParameters.allowLargeClusters : 0;
    case 64:
      if (edited) return e.editParams.exactLayout;
      return needState() ? s->editParameters.exactLayout : 0;
    case 68:
      if (edited) return e.primary;
      // The answer is 0 either way; needState is called for the status it sets when the holder has
      // no state.
      if (!h->isPartition()) return needState() ? 0 : 0;
      return h->isPrimary();
    case 2: return h->isActive();
    case 20: return h->selected;
    case 34: return h->isPartition() ? h->slotKind() : 0;
    case 36: return h->partitionId();
    case 39:
      if (fromSource) return family >= 0 && family < kLetterFamilies ? s->source->letters[family] : kNoLetter;
      return h->letter(family);
    case 46: return h->type();
    case 47: return needState() ? s->userValue : 0;
    case 50: return h->slotIndex;
    case 54: return fromSource ? s->source->diskNumber : (h->disk ? h->disk->diskNumber : 0);
    case 56: return fromSource ? s->source->info.startSector : h->startSector;
    case 70: return fromSource ? s->source->info.sectorCount : h->sectorCount;
    case 71: {
      if (!h->isFreeSpace() || !h->disk) return 0;
      // Compares start and size, not pointers, so the current holder need not be the very object
      // in the list. 0 means that no listed space has the same extent.
      for (holder* f = h->disk->spaces.first; f; f = f->next)
        if (f->startSector == h->startSector && f->sectorCount == h->sectorCount) return 1;
      return 0;
    }
    case 81: return h->imagingMark();
    case 89: return h->volumeState();
    case 109: return needState() ? s->inUse : 0;
    case 110:
      // The item's index in its archive, as the archive's readers number items.
      return needState() && s->source && s->source->archiveItem
                 ? itemIndexOf(static_cast<archive_holder*>(s->source->archiveItem))
                 : 0;
    case 162: case 163:
      if (!needState()) return 0;
      return code == 162 ? ErrorCode(s->source ? s->source->info.error : nullptr)
                         : reinterpret_cast<uintptr_t>(ErrorText(s->source ? s->source->info.error : nullptr));
    case 174: case 175: case 176: {
      if (!h->isFreeSpace() || !h->disk) return 0;
      // Both answers describe the disk as a whole and not this one space; 174 is true when either
      // kind of partition can be added.
      const bool logical = h->disk->canAddLogical();
      const bool primary = h->disk->hasFreeSlot();
      if (code == 175) return logical;
      if (code == 176) return primary;
      return logical || primary;
    }
    case 177: return h->isFreeSpace();
    case 179: return needState() && s->source && s->source->archiveItem != nullptr;
    case 180: return isRootTable(h);
    case 181: return h->isPartition();
    case 183: return h->isTable();
    case 184: {
      vol_handler* v = h->volume();
      if (!v) return 0;
      return 1;
    }
    case 186:
      if (fromSource) return family >= 0 && family < kLetterFamilies ? s->source->letterInfo[family] : 0;
      return h->letterInfo(family);
    case 198: {
      const uint8_t scheme = viewOptions().numberScheme;
      return fromSource ? s->source->numbers[scheme] : h->number(scheme);
    }
    case 212: return h->flags;
  }
  uint32_t diskNumber = 0;
  const PartitionInformation* r = recordOf(h, s, diskNumber);
  uintptr_t a = 0;
  bool known = false;
  if (r) known = recordField(*r, diskNumber, code, a);
  else {
    // Trying an empty record tells two failures apart: a code that recordField knows ends with
    // kStatusNoPartition, any other with kStatusUnknownCode.
    PartitionInformation empty{};
    known = recordField(empty, diskNumber, code, a);
    if (known) {
      ctx.status = kStatusNoPartition;
      return 0;
    }
  }
  if (!known) ctx.status = kStatusUnknownCode;
  return a;
}

// Codes that holder, record or summary answers know.
bool isItemCode(uint8_t code) {
  // A case added to holderAnswer or summaryAnswer must be listed here unless recordField knows its
  // code, or runQuery refuses it before they are called.
  switch (code) {
    case 2: case 20: case 29: case 30: case 34: case 35: case 36: case 39: case 46: case 47:
    case 48: case 50: case 52: case 53: case 57: case 59: case 64: case 68: case 71: case 81:
    case 89: case 109: case 110: case 114: case 174: case 175: case 176: case 177: case 179:
    case 180: case 181: case 183: case 184: case 186: case 198: case 212:
      return true;
  }
  // The value read from the empty record is thrown away; only whether recordField knows the code
  // matters.
  PartitionInformation probe{};
  uintptr_t ignored = 0;
  return recordField(probe, 0, code, ignored);
}

}  // namespace

uintptr_t runQuery(uint8_t code) {
  SessionContext& ctx = context();
  if (code != kQueryStatus) ctx.status = kStatusOk;
  uintptr_t a = 0;
  // The first table to claim a code answers it and the rest are not called, so a code put in two
  // tables gets the earlier answer. Code 38 is thus taken as a disk query.
  if (sessionAnswer(code, a) || computerAnswer(code, a) || diskAnswer(code, a) ||
      editAnswer(code, a))
    return a;
  // Tested before the holder is looked at, so an unknown code is reported as such even when no
  // partition is current.
  if (!isItemCode(code)) {
    ctx.status = kStatusUnknownCode;
    return 0;
  }
  // While a summary is walked or built, item codes describe the snapshot under the summary cursor,
  // and the current holder is ignored.
  if (ctx.summaryWalk || ctx.backup.buildSummary) return summaryAnswer(code);
  return holderAnswer(code);
}

}  // namespace volcore

uintptr_t engineQuery(uint8_t code) {
  // Stops exceptions here, so a caller sees a failure as 0 with kStatusFailed.
  try {
    return volcore::runQuery(code);
  } catch (...) {
    volcore::context().status = volcore::kStatusFailed;
    return 0;
  }
}
