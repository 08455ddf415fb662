// edit_params.cpp --- the parameter commands (52 to 71) and the properties of the partition being edited
#include <cstring>

#include "engine/session/command_internal.h"
#include "engine/disk/computer.h"
#include "engine/edit/edit_internal.h"
#include "engine/disk/holder.h"
#include "engine/disk/letters.h"
#include "engine/disk/partition_edit.h"
#include "engine/disk/partition_type.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"

namespace volcore {

namespace {

// Parameters go into the open edit unless it modifies another partition
// than the current one; then (or without an edit) the current partition's
// modify edit begins.
bool ensureEdit() {
  SessionContext& ctx = context();
  const EditContext& e = ctx.edit;
  holder* current = editCurrentPartition();
  // States 7 and 53 are a modify and the reformat that command 53 makes of it. A create or copy
  // takes the value whatever partition is current; a modify takes it only when its own partition
  // is current or none is.
  const bool modifying = e.state == 7 || e.state == 53;
  if (e.editState && (!modifying || !current || current == e.editedHolder)) return true;
  beginEdit(2);
  return ctx.status == kStatusOk && e.editState;
}

// The mask bit records that a choice was made, the value bit which one. With bit 4, arg 2 sets
// both, arg 1 sets only the mask, and 0 or any other number clears both.
void setOption(uint32_t bit, uintptr_t arg) {
  FormatParameters& p = context().edit.editParams;
  p.optionMask &= ~bit;
  p.optionValues &= ~bit;
  if (arg == 1 || arg == 2) p.optionMask |= bit;
  if (arg == 2) p.optionValues |= bit;
}

// Command 53: a copy becomes a create, a modify a reformat.
void switchKind(uint8_t kind) {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  // Set in suppressed mode too, where the state stays as it is: computeLayout then lays out a new
  // file system instead of resizing the source, and the placement skips the source check.
  e.kindChanged = true;
  if (!ctx.journalSuppressed) {
    if (e.state == 8) {
      e.state = 9;
      e.editState->source = nullptr;
      e.copySource = nullptr;
    } else if (e.state == 7) {
      e.state = 53;
    }
  }
  e.editParams.kind = kind;
  // The old type would tell the system the wrong file system.
  if (e.newType && !partitionTypeMatchesFsKind(kind, e.newType)) e.newType = 0;
}

// kNoPartition and kRefused both come with a status set, but editParameter answers false to the
// first and true to the second, so the status alone could not tell them apart.
enum class Replacement { kStored, kNoPartition, kRefused };

// Command 55: the edited partition takes the place of another one.
Replacement replacePartition(uint32_t id) {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  EditExtra& x = editExtra();
  // The partition hidden by an earlier replacement is shown again first; otherwise a second
  // command 55 would leave both hidden and their space counted as free.
  if (x.replacedHidden && e.replacedHolder) e.replacedHolder->setHideMark(false);
  x.replacedHidden = false;
  // Copied before the slot and the requests are cleared below, so that a refusal can put back the
  // complete edit.
  const EditContext before = e;
  const EditExtra beforeExtra = x;
  e.slotIndex = kNoSlot;
  e.requestedStart = e.requestedSize = 0;
  if (id == 0) {
    // Also after a replacement that left the edit without a target (its own
    // partition) or deleted the replaced one at once.
    if (x.targetSaved) {
      e.targetDisk = x.savedDisk;
      e.requestedStart = x.savedStart;
      e.requestedSize = x.savedSize;
      e.primary = x.savedPrimary;
      e.makeActive = x.savedActive;
      e.slotIndex = x.savedSlot;
    }
    e.replacedHolder = nullptr;
    x.targetSaved = false;
    return Replacement::kStored;
  }
  holder* r = findPartitionById(id);
  if (!r) {
    ctx.status = kStatusNoPartition;
    return Replacement::kNoPartition;
  }
  // Saved only for the first of several replacements, so that id 0 returns to the target the edit
  // had before all of them.
  if (!x.targetSaved) {
    x.targetSaved = true;
    x.savedDisk = e.targetDisk;
    // Requests count a logical partition from its extended boot record, so the gap is added back:
    // placed at 2111 with size 10000 and gap 63, it is saved as start 2048, size 10063, with the
    // same end.
    x.savedStart = e.placedStart - e.gap;
    x.savedSize = e.placedSize + e.gap;
    x.savedPrimary = e.primary;
    x.savedActive = e.makeActive;
    x.savedSlot = e.slotIndex;
  }
  // These partitions cannot give up their place. The null target disk makes the placement that
  // follows end with kStatusDoesNotFit, while the value itself counts as stored.
  if (r == e.editedHolder || r == e.copySource || r == ctx.lockedHolder) {
    e.targetDisk = nullptr;
    e.replacedHolder = nullptr;
    return Replacement::kStored;
  }
  e.targetDisk = r->disk;
  e.requestedStart = r->startSector;
  e.requestedSize = r->sectorCount;
  // A logical partition frees its extended boot record as well, so the request starts at the
  // parent table and grows by the distance between the two.
  if (!r->isPrimary() && r->parentTable) {
    e.requestedSize += r->startSector - r->parentTable->startSector;
    e.requestedStart = r->parentTable->startSector;
  }
  e.primary = r->isPrimary();
  e.makeActive = r->isActive();
  e.slotIndex = r->isPrimary() ? r->slotIndex : kNoSlot;
  // While journaling is suppressed the partition is only hidden, which id 0 or another replacement
  // can undo. Otherwise it is really deleted.
  if (ctx.journalSuppressed) {
    e.replacedHolder = r;
    r->setHideMark(true);
    x.replacedHidden = true;
  } else {
    // The partition goes only once the edit fits in its place: a refusal
    // that left it deleted would report failure with the model changed.
    if (!editFitsWithout(r)) {
      e = before;
      x = beforeExtra;
      return Replacement::kRefused;
    }
    e.replacedHolder = nullptr;
    // deleteCurrentPartition works on the current holder, so r takes that role for the call. If r
    // was current before, null is put back, as its holder must not be used after the deletion.
    holder* keep = ctx.currentHolder;
    ctx.currentHolder = r;
    deleteCurrentPartition();
    ctx.currentHolder = keep == r ? nullptr : keep;
  }
  return Replacement::kStored;
}

}  // namespace

bool editParameter(uint8_t code, uintptr_t arg) {
  SessionContext& ctx = context();
  if (!ensureEdit()) return false;
  EditContext& e = ctx.edit;
  FormatParameters& p = e.editParams;
  switch (code) {
    case 52:
      e.placeLikeSource = arg != 0;
      if (e.placeLikeSource && e.state == 8 && e.copySource) {
        e.primary = e.copySource->isPrimary();
        e.makeActive = e.copySource->isActive();
        e.slotIndex = e.primary ? e.copySource->slotIndex : kNoSlot;
      }
      break;
    case 53: switchKind(static_cast<uint8_t>(arg)); break;
    case 54: {
      // The slot, start and primary choice recorded so far are reset below. A size from command 70
      // stays in force on the new disk.
      for (uint8_t moot : {50, 56, 68}) forgetRecorded(moot);
      stddisk* d = findDiskByNumber(static_cast<uint32_t>(arg));
      e.targetDisk = d;
      e.slotIndex = kNoSlot;
      e.requestedStart = 0;
      e.primaryCapable = d && d->hasFreeSlot();
      e.primary = e.primaryCapable;
      break;
    }
    case 55:
      // A replacement sets the disk and the size too, so commands 54 and 70 lose their meaning
      // along with the other three.
      for (uint8_t moot : {50, 54, 56, 68, 70}) forgetRecorded(moot);
      // A refused replacement changed nothing, and is journaled like any
      // refused parameter: its replay refuses the same way.
      if (replacePartition(static_cast<uint32_t>(arg)) == Replacement::kRefused) return true;
      break;
    // Zero means no wish: the placement then takes the largest suitable free region instead of the
    // one holding this sector.
    case 56: e.requestedStart = static_cast<uint32_t>(arg); break;
    case 57: e.clampFat16 = arg != 0; break;
    case 58: p.clusterSize = static_cast<uint8_t>(arg); break;
    case 59: p.allowLargeClusters = arg != 0; break;
    case 60: p.reservedSectors = static_cast<uint16_t>(arg); break;
    case 61: p.fatCount = static_cast<uint8_t>(arg); break;
    case 62:
      p.kind = static_cast<uint8_t>(arg);
      if (p.kind) e.editState->fromArchive = false;
      break;
    case 63: p.module12 = static_cast<uint32_t>(arg); break;
    case 64: p.exactLayout = arg != 0; break;
    case 65: setOption(4, arg); break;
    case 66: setOption(8, arg); break;
    case 67: setOption(2, arg); break;
    case 68:
      // A slot chosen earlier belongs to the old primary or logical choice, so it is cleared
      // together with its record.
      forgetRecorded(50);
      e.primary = arg != 0;
      e.slotIndex = kNoSlot;
      break;
    // Sixteen directory entries fill a 512-byte sector, and a started sector counts whole: 512
    // gives 32, 513 gives 33.
    case 69: p.rootDirSectors = static_cast<uint16_t>((static_cast<uint32_t>(arg) + 15) / 16); break;
    case 70: e.requestedSize = static_cast<uint32_t>(arg); break;
    case 71: e.relocation = static_cast<uint32_t>(arg); break;
  }
  // Command 55 without the partition to replace: nothing was stored.
  if (ctx.status != kStatusOk) return false;
  // Marked before placing, because a value that the placement refuses stays stored in the edit.
  e.changed = true;
  placeEdit();
  return true;
}

// Unlike editParameter, this never begins an edit. A refused property returns before the edit is
// marked changed or placed again.
void editProperty(uint8_t code, uintptr_t arg) {
  SessionContext& ctx = context();
  EditContext& e = ctx.edit;
  if (!e.editState) {
    ctx.status = kStatusNoEdit;
    return;
  }
  switch (code) {
    case 2: e.makeActive = true; break;
    case 34: e.slotKind = static_cast<uint8_t>(arg); break;
    case 37: {
      // A kind chosen for the edit wins; with 0, the kind of the last layout decides whether a
      // label is possible.
      const uint8_t kind = e.editParams.kind ? e.editParams.kind : e.shown.kind;
      if (!fsKindHasLabel(kind) || fsKindLabelLength(kind) == 0) {
        ctx.status = kStatusLabel;
        return;
      }
      // Here arg is a pointer, and the full size of the label field is read from it whatever the
      // text's length.
      std::memcpy(e.editParams.label, reinterpret_cast<const uint8_t*>(arg), sizeof e.editParams.label);
      e.editParams.setLabel = 1;
      std::memcpy(e.shown.label, e.editParams.label, sizeof e.shown.label);
      break;
    }
    case 39: {
      // Anything but a hard disk letter means no letter and is stored as 0.
      const uint8_t wanted = isHardDiskLetter(static_cast<uint8_t>(arg)) ? static_cast<uint8_t>(arg) : 0;
      stddisk* d = e.targetDisk;
      // The letter is stored only once the computer's letter mask has accepted the exchange, so
      // the edit and the mask keep agreeing after a refusal.
      if (wanted != e.driveLetter && !changeLetterMask(d ? d->computer : nullptr, e.driveLetter, wanted))
        return;
      e.driveLetter = wanted;
      break;
    }
    case 46:
      if (isExtendedType(static_cast<uint8_t>(arg))) {
        ctx.status = kStatusBadType;
        return;
      }
      e.newType = static_cast<uint8_t>(arg);
      break;
    case 50:
      e.slotIndex = static_cast<uint8_t>(arg);
      // Outside execute mode the partition in the model gets the slot at once; in execute mode
      // only the edit holds it for now.
      if (!ctx.executeMode && e.editedHolder) setSlot(e.editedHolder, e.slotIndex, false);
      break;
  }
  e.changed = true;
  placeEdit();
}

}  // namespace volcore
