// command.cpp --- engineCommand: status, verify mode, recording, dispatch and journaling
#include <cstring>

#include "engine/session/command_extensions.h"
#include "engine/session/command_internal.h"
#include "engine/session/command_view.h"
#include "engine/disk/computer.h"
#include "engine/session/disk_locks.h"
#include "engine/disk/holder.h"
#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/session/pending.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"

namespace volcore {

namespace {

// Counts the commands and EngineScope objects now open. The outermost command runs at 1; when it
// replays a recording, the replayed commands run at 2. runCommand uses this to decide who may
// clear a pending cancel.
int gDepth = 0;

// The destructor also runs when an exception leaves runCommand. Without that the count would stay
// raised, and later commands would look nested and no longer clear the cancel flag.
struct DepthGuard {
  DepthGuard() { ++gDepth; }
  ~DepthGuard() { --gDepth; }
};

// How a command goes into the journal after it ran.
struct Journaling {
  bool skip = false;  // the command itself says it is not journaled
  uint8_t code;
  uintptr_t arg;
};

// Compares addresses and never reads through `wanted`, so it can be asked about a pointer whose
// holder may be gone.
bool knownHolder(holder* wanted) {
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h))
    if (h == wanted) return true;
  return false;
}

// A null disk leaves the current computer as it was. The current holder is not touched, so a
// caller that changes disks has to set or clear it.
void selectDisk(stddisk* d) {
  SessionContext& ctx = context();
  ctx.currentDisk = d;
  if (d) ctx.currentComputer = d->computer;
}

// Selecting null clears the holder but keeps the current disk and computer.
void selectHolder(holder* h) {
  SessionContext& ctx = context();
  ctx.currentHolder = h;
  if (h && h->disk) selectDisk(h->disk);
}

// Next holder of the current disk; status 3 without a disk.
void nextHolderOfDisk() {
  SessionContext& ctx = context();
  if (!ctx.currentDisk) {
    ctx.status = kStatusNoDisk;
    return;
  }
  // The walk goes on from the current holder only if that lies on the current disk; otherwise it
  // starts at the first. After the last holder the result is null, and the next call starts over.
  holder* h = ctx.currentHolder;
  ctx.currentHolder = (h && h->disk == ctx.currentDisk) ? h->next : ctx.currentDisk->holders.first;
}

void nextHolderOfAll() {
  SessionContext& ctx = context();
  holder* h = nextHolder(ctx.currentHolder);
  ctx.currentHolder = h;
  // At the end of the walk the holder becomes null, but the last disk stays current.
  if (h) selectDisk(h->disk);
}

void nextDiskCommand(bool ofView) {
  SessionContext& ctx = context();
  // A null `only` means no restriction, and the loop below then takes the next disk of whichever
  // computer.
  da_computer* only = nullptr;
  if (ofView) only = findComputerByNumber(viewOptions().computerFilter);
  else only = ctx.currentComputer;
  stddisk* d = ctx.currentDisk;
  do {
    d = nextDisk(d);
  } while (d && only && d->computer != only);
  // Stored directly and not through selectDisk, so stepping over disks leaves the current computer
  // alone.
  ctx.currentDisk = d;
  ctx.currentHolder = nullptr;
}

holder* partitionByScheme0(stddisk* d, uint32_t n) {
  if (!d || n == 0) return nullptr;
  for (holder* h = d->holders.first; h; h = h->next)
    if (h->isPartition() && h->number(0) == n) return h;
  return nullptr;
}

// Id 0 clears the holder and id 1 stands for the holder being edited, the value that command 29
// journals during an edit. An id that is not found also clears the holder, without setting a
// status.
void selectById(uintptr_t id) {
  SessionContext& ctx = context();
  if (id == 0) {
    ctx.currentHolder = nullptr;
  } else if (id == 1) {
    selectHolder(ctx.edit.editedHolder);
  } else {
    holder* h = findPartitionById(static_cast<uint32_t>(id));
    // The locked holder is remembered by command 7 while journaling is suppressed. It can still be
    // selected by its id when the lookup no longer finds it.
    if (!h && ctx.lockedHolder && ctx.lockedHolder->partitionId() == id) h = ctx.lockedHolder;
    selectHolder(h);
  }
}

void lockDiskVolumes(bool on) {
  stddisk* d = context().currentDisk;
  if (!d) return;
  for (holder* h = d->holders.first; h; h = h->next)
    if (h->isPartition()) {
      if (on) h->lockVolume(1);
      else h->unlockVolume(1);
    }
}

void recheckCurrent() {
  SessionContext& ctx = context();
  holder* h = currentPartition();
  PartitionState* s = stateOf(h);
  if (!s) {
    ctx.status = kStatusNoPartition;
    return;
  }
  recheckState(s, h, false, false);
  // The error is read after the recheck, so it belongs to the fresh result. The status tells that
  // the check failed and lastError tells why.
  if (s->source && s->source->info.error) {
    ctx.status = kStatusCheckFailed;
    ctx.lastError = s->source->info.error;
  }
}

// Answers false when cancelled.
bool recheckDisk() {
  SessionContext& ctx = context();
  stddisk* d = ctx.currentDisk;
  if (!d) {
    ctx.status = kStatusNoDisk;
    return false;
  }
  ProgressRecord* pr = engineProgressRecord();
  // A first pass counts the partitions that need work, so the total is known before the first
  // recheck starts.
  for (holder* h = d->holders.first; h; h = h->next) {
    PartitionState* s = stateOf(h);
    if (s && s->source && needsRecheck(s->source, h)) ++pr->total;
  }
  for (holder* h = d->holders.first; h; h = h->next) {
    // Cancel is looked at between partitions, so the loop starts no further recheck once it is
    // set.
    if (ctx.cancel.load()) break;
    PartitionState* s = stateOf(h);
    if (s && s->source && needsRecheck(s->source, h)) recheckState(s, h, true, false);
  }
  // The phase is closed after a cancel too. With three partitions counted, the last report is 3 of
  // 3 and both fields return to 0; otherwise the next phase would add to the old total.
  if (pr->total) {
    engineProgress(0, false, pr->total, pr->total);
    pr->done = pr->total = 0;
  }
  return ctx.cancel.load() == 0;
}

// Clears the marks on the disks and holders of all computers, not just the current one. The
// archive rate and the buildSummary flag keep their values.
void clearImaging() {
  SessionContext& ctx = context();
  ctx.backup.reserveSize = 0;
  ctx.backup.archiveLocation = 0;
  ctx.backup.hasCompression = false;
  std::memset(ctx.backup.compression, 0, sizeof ctx.backup.compression);
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    d->setImagingMark(0);
    for (holder* h = d->holders.first; h; h = h->next) h->setImagingMark(0);
  }
}

void closeComputer() {
  SessionContext& ctx = context();
  da_computer* c = ctx.currentComputer;
  if (!c) {
    ctx.status = kStatusNoComputer;
    return;
  }
  // The local computer is never deleted here; closing it just resets the selection. For another
  // computer the disk and holder pointers may lead into the deleted object, so they are cleared
  // before the view is rebuilt.
  if (c != getLocalComputer()) delete c;
  ctx.currentComputer = getLocalComputer();
  ctx.currentDisk = nullptr;
  ctx.currentHolder = nullptr;
  rebuildSortedView();
}

// The summary mode is tested first and asks the fetch hook, the execute mode asks the confirm
// hook, and otherwise the argument simply becomes the tag and runCommand may journal it.
void tagCommand(uintptr_t arg) {
  SessionContext& ctx = context();
  if (ctx.summaryMode) {
    uint32_t oldTag = ctx.tag, newTag = static_cast<uint32_t>(arg);
    uintptr_t argument = arg, result = 0;
    engineFetch(ctx.replaySequence, &oldTag, &newTag, &argument, &result);
    OperationSummaryEntry* e = estimateOperationTime(48, nullptr, nullptr, 0);
    // The weight keeps the low 32 bits of the result, while `fetched` holds it in full width.
    e->weight = static_cast<uint32_t>(result);
    e->fetched = result;
    e->value1 = oldTag;
    e->value2 = newTag;
    // The tag continues with the argument as the hook left it, not with newTag. Without a hook
    // that is the command's own argument.
    ctx.tag = static_cast<uint32_t>(argument);
    return;
  }
  if (ctx.executeMode) {
    engineNotify(48);
    uint32_t newTag = static_cast<uint32_t>(arg);
    // The hook may put another value into newTag. With tag 5 and argument 9, a refusal leaves 5
    // and no hook at all gives 9.
    if (!engineConfirm(ctx.replaySequence, ctx.tag, &newTag)) {
      ctx.status = kStatusRefused;
      return;
    }
    ctx.tag = newTag;
    return;
  }
  ctx.tag = static_cast<uint32_t>(arg);
}

void summaryWalk(bool on) {
  SessionContext& ctx = context();
  if (on) {
    // The replay comes before the cursor is set, so the walk starts at the head of the list as the
    // replay left it.
    engineReplayJournal(1);
    ctx.summaryCursor = summaryFirst();
  } else {
    clearPendingOperations();
  }
  ctx.summaryWalk = on;
}

void viewCommand(uint8_t code, uintptr_t arg) {
  ViewOptions& o = viewOptions();
  switch (code) {
    case 94: o.includeTables = arg != 0; break;
    case 95: o.computerFilter = static_cast<uint32_t>(arg); break;
    case 96: o.descending = arg != 0; break;
    case 97: o.diskFilter = static_cast<uint32_t>(arg); break;
    case 98: o.letterFamily = static_cast<int8_t>(arg); break;
    case 99: o.sortKey = static_cast<uint8_t>(arg); break;
    case 100: o.useNumbers = arg != 0; break;
    // The argument is cut to 8 bits before the range test, so 257 counts as 1. A scheme outside
    // the range falls back to 0.
    case 101: o.numberScheme = static_cast<uint8_t>(arg) < kNumberSchemes ? static_cast<uint8_t>(arg) : 0; break;
    case 102: o.skipFree = arg != 0; break;
  }
  // Runs after every single setting, so restoring the group saved by command 23 rebuilds the view
  // eight times.
  rebuildSortedView();
}

void needExtension(bool present, uint8_t status) {
  if (!present) context().status = status;
}

// The command itself. Answers its result; `j` says how it is journaled.
uint32_t dispatch(uint8_t code, uintptr_t arg, Journaling& j) {
  // `j` arrives with the command's own code and argument. Cases that open something or search by
  // path or number replace them with a plain selection by number or id, which a replay can repeat
  // without the original argument.
  SessionContext& ctx = context();
  CommandExtensions& ext = commandExtensions();
  switch (code) {
    case 2: case 34: case 37: case 38: case 39: case 46: case 50:
      propertyCommand(code, arg);
      return 0;
    case 3: clearCurrentDisk(); return 0;
    case 4:
      for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
        d->hasSelected = false;
        for (holder* h = d->holders.first; h; h = h->next) h->selected = false;
      }
      return 0;
    case 5: {
      da_computer* c = ctx.currentComputer;
      // Steps over the local computer. When no other is left, the current computer becomes null.
      do {
        c = nextComputer(c);
      } while (c && c == getLocalComputer());
      ctx.currentComputer = c;
      ctx.currentDisk = nullptr;
      ctx.currentHolder = nullptr;
      return 0;
    }
    case 6:
      ctx.currentComputer = getLocalComputer();
      ctx.currentDisk = nullptr;
      ctx.currentHolder = nullptr;
      return 0;
    case 7: case 8: case 9:
      if (!ext.beginEdit) return needExtension(false, kStatusNoEdit), 0;
      // Taken before the edit begins, so that commands 35 and 36 can still reach this partition
      // during the edit. Command 11 drops it again.
      if (code == 7 && ctx.journalSuppressed) ctx.lockedHolder = currentPartition();
      ext.beginEdit(code == 7 ? 2 : code == 8 ? 1 : 0);
      return 0;
    case 10: deleteCurrentPartition(); return 0;
    case 11:
      if (ext.commitEdit) ext.commitEdit();
      else ctx.status = kStatusNoEdit;
      if (ctx.journalSuppressed) ctx.lockedHolder = nullptr;
      return 0;
    case 12: nextHolderOfDisk(); return 0;
    case 13: nextHolderOfAll(); return 0;
    case 14: {
      if (!openLocalDisks() || !getLocalComputer()) {
        // The local computer, when it was made, tells why (query 117).
        if (getLocalComputer()) ctx.currentComputer = getLocalComputer();
        ctx.status = kStatusNoComputer;
        j.skip = true;
        return 0;
      }
      loadModel();
      ctx.currentComputer = getLocalComputer();
      // Journaled as command 27 with the computer's number, so a replay selects the computer and
      // does not open the disks again.
      j.code = 27;
      j.arg = ctx.currentComputer->computerNumber;
      return 0;
    }
    case 16: clearImaging(); return 0;
    case 17: recheckCurrent(); return 0;
    case 18: closeComputer(); return 0;
    case 19: return recheckDisk() ? 1 : 0;
    case 20: {
      holder* h = ctx.currentHolder;
      if (!ctx.currentDisk) {
        ctx.status = kStatusNoPartition;
        return 0;
      }
      // A null holder is accepted here: then the disk alone is marked.
      if (h) h->selected = true;
      ctx.currentDisk->hasSelected = true;
      return 0;
    }
    case 21: replayRecording(); return 0;
    case 22: ctx.currentHolder = nextInView(ctx.currentHolder); return 0;
    case 23:
      // The marker goes on the stack first, so a restore with 103 pops the options above it in
      // reverse, 102 first and 94 last, and stops there. The computer filter, 95, is not part of
      // the group.
      optionSave(103);
      optionSave(94);
      for (uint8_t c = 96; c <= 102; ++c) optionSave(c);
      return 0;
    case 27: {
      da_computer* c = findComputerByNumber(static_cast<uint32_t>(arg));
      ctx.currentComputer = c;
      if (!c) ctx.status = kStatusNoComputer;
      ctx.currentDisk = nullptr;
      ctx.currentHolder = nullptr;
      return 0;
    }
    case 28:
      if (!ext.copyDisk) ctx.status = ctx.currentDisk ? kStatusDiskCopy : kStatusNoDisk;
      else ext.copyDisk(static_cast<uint32_t>(arg));
      return 0;
    case 29: {
      holder* h = partitionByScheme0(ctx.currentDisk, static_cast<uint32_t>(arg));
      ctx.currentHolder = h;
      if (h) {
        // Journaled as a selection by id, or by 1 for the holder under edit. If nothing was found,
        // command 29 itself goes into the journal.
        j.code = 36;
        j.arg = (h == ctx.edit.editedHolder && ctx.edit.editState) ? 1 : h->partitionId();
      }
      return 0;
    }
    case 30: {
      stddisk* d = findDiskByNumber(static_cast<uint32_t>(arg));
      selectDisk(d);
      ctx.currentHolder = nullptr;
      return 0;
    }
    case 31: {
      stddisk* d = ctx.currentComputer ? nthDisk(ctx.currentComputer->disks, static_cast<uint32_t>(arg)) : nullptr;
      ctx.currentDisk = d;
      ctx.currentHolder = nullptr;
      return 0;
    }
    case 32:
      if (ctx.currentDisk) setDiskValue(ctx.currentDisk, static_cast<uint32_t>(arg));
      else ctx.status = kStatusNoDisk;
      return 0;
    case 33: {
      // Cleared before the search, so a sector that lies in no holder leaves no selection.
      ctx.currentHolder = nullptr;
      if (!ctx.currentDisk) {
        ctx.status = kStatusNoDisk;
        return 0;
      }
      // Testing the start first keeps the subtraction from wrapping, and no end sector has to be
      // computed that could overflow. A holder at 2048 with 1000 sectors takes 3047 (999 < 1000)
      // but not 3048.
      for (holder* h = ctx.currentDisk->holders.first; h; h = h->next)
        if (h->startSector <= arg && arg - h->startSector < h->sectorCount) {
          ctx.currentHolder = h;
          break;
        }
      return 0;
    }
    case 35: {
      holder* h = reinterpret_cast<holder*>(arg);
      // The argument is a raw pointer, so it is matched against known addresses before use. The
      // locked and the replaced holder are accepted as well, as they may be outside the list.
      const bool ok = h && (knownHolder(h) || h == ctx.lockedHolder || h == ctx.edit.replacedHolder);
      ctx.currentHolder = ok ? h : nullptr;
      return 0;
    }
    case 36: selectById(arg); return 0;
    case 40: return 0;
    case 41: {
      da_computer* c = ext.openArchiveComputer && arg ? ext.openArchiveComputer(arg) : nullptr;
      if (!c) {
        ctx.status = kStatusNoComputer;
        j.skip = true;
        return 0;
      }
      ctx.currentComputer = c;
      loadModel();
      j.code = 27;
      j.arg = c->computerNumber;
      return 0;
    }
    case 42: {
      const auto* path = reinterpret_cast<const char16_t*>(arg);
      holder* h = path && ctx.currentComputer ? findPartitionByVolume(ctx.currentComputer, path) : nullptr;
      selectHolder(h);
      // The path belongs to the caller, so the journal gets the partition's id instead. Id 0, for
      // a path not found, replays as clearing the holder.
      j.code = 36;
      j.arg = h ? h->partitionId() : 0;
      return 0;
    }
    case 43: optionRestore(static_cast<uint8_t>(arg)); return 0;
    case 44: optionSave(static_cast<uint8_t>(arg)); return 0;
    case 45: {
      holder* h = ctx.currentHolder;
      table_holder* t = nullptr;
      // A table is used directly, while another holder leads to the table it belongs to. Slots run
      // from 0 to 3, and a larger index selects nothing.
      if (h) t = h->isTable() ? static_cast<table_holder*>(h) : h->parentTable;
      ctx.currentHolder = (t && arg < 4) ? t->slots[arg].holder : nullptr;
      return 0;
    }
    case 47: {
      PartitionState* s = stateOf(currentPartition());
      if (s) s->userValue = static_cast<uint32_t>(arg);
      else ctx.status = kStatusNoPartition;
      return 0;
    }
    case 48: tagCommand(arg); return 0;
    case 75: {
      da_computer* c = ctx.currentComputer;
      if (!c || c == getLocalComputer()) {
        ctx.status = kStatusNoComputer;
        return 0;
      }
      for (stddisk* d = c->disks.first; d; d = d->next) d->readRate = static_cast<uint32_t>(arg);
      return 0;
    }
    case 76: ctx.backup.reserveSize = static_cast<uint32_t>(arg); return 0;
    case 77:
      if (!arg) ctx.status = kStatusNoExecutor;
      else if (ext.executePendingOperations) ext.executePendingOperations(arg);
      else ctx.status = kStatusImageFailed;
      return 0;
    case 78:
      if (ctx.currentDisk) ctx.currentDisk->setImagingMark(static_cast<uint32_t>(arg));
      else ctx.status = kStatusNoDisk;
      return 0;
    case 79:
      // The old list is dropped before a new one is built. The cursor is taken anew in both cases,
      // because the entry it stood on may be gone.
      clearPendingOperations();
      if (arg && ext.buildImageSummary) ext.buildImageSummary();
      ctx.backup.buildSummary = arg != 0;
      ctx.summaryCursor = summaryFirst();
      return 0;
    case 80:
      ctx.backup.hasCompression = arg != 0;
      // A nonzero argument must point to at least 8 readable bytes. They are copied, so the caller
      // need not keep them after the command.
      if (arg) std::memcpy(ctx.backup.compression, reinterpret_cast<const void*>(arg), 8);
      else std::memset(ctx.backup.compression, 0, 8);
      return 0;
    case 81: {
      holder* h = currentPartition();
      if (h) h->setImagingMark(static_cast<uint32_t>(arg));
      else ctx.status = kStatusNoPartition;
      return 0;
    }
    case 82: ctx.backup.archiveRate = static_cast<uint32_t>(arg); return 0;
    case 83: {
      if (!ctx.currentComputer) {
        ctx.status = kStatusNoComputer;
        return 0;
      }
      const auto* path = reinterpret_cast<const char16_t*>(arg);
      holder* h = path ? findPartitionByVolume(ctx.currentComputer, path) : nullptr;
      ctx.backup.archiveLocation = h ? h->partitionId() : 0;
      return 0;
    }
    case 84: ctx.cancel.store(arg ? 1 : 0); return 0;
    case 85: ctx.verifyMode = arg != 0; return 0;
    case 86:
      if (!ctx.currentDisk) {
        ctx.status = kStatusNoDisk;
        return 0;
      }
      if (arg) {
        // A failed lock does not stop the loop. The volumes locked before and after it stay locked
        // although the answer is 0, and the caller releases them with argument 0.
        bool all = true;
        for (holder* h = ctx.currentDisk->holders.first; h; h = h->next)
          if (h->isPartition() && !h->lockVolume(1)) all = false;
        return all ? 1 : 0;
      }
      lockDiskVolumes(false);
      return 0;
    case 87: nextDiskCommand(arg != 0); return 0;
    case 88: ctx.status = static_cast<uint8_t>(arg); return 0;
    case 89: {
      holder* h = currentPartition();
      if (!h) {
        ctx.status = kStatusNoPartition;
        return 0;
      }
      if (arg) return h->lockVolume(1) ? 1 : 0;
      h->unlockVolume(1);
      return 0;
    }
    case 90: summaryWalk(arg != 0); return 0;
    case 91:
      // Zero goes back to the first entry and other values step forward. At the end the cursor
      // becomes null and stays so until it is rewound.
      if (!arg) ctx.summaryCursor = summaryFirst();
      else if (ctx.summaryCursor) ctx.summaryCursor = ctx.summaryCursor->next;
      return 0;
    case 92: ctx.summaryAfter = arg != 0; return 0;
    case 93: ctx.useSourceRecord = arg != 0; return 0;
    case 94: case 95: case 96: case 97: case 98: case 99: case 100: case 101: case 102:
      viewCommand(code, arg);
      return 0;
    case 104: recordingStart(); return 0;
    case 105: ctx.journalSuppressed = arg != 0; return 0;
    default:
      ctx.status = kStatusUnknownCode;
      // Unknown codes stay out of the journal, as a replay could do nothing with them.
      j.skip = true;
      return 0;
  }
}

// runCommand passes the code left in `j`, not the one it was called with: command 14 is judged as
// 27 and journaled, while 16 to 23 and all from 75 up are not.
bool notJournaled(uint8_t code) { return (code >= 16 && code <= 23) || code >= 75; }

}  // namespace

// A table or other holder that is not a partition counts as no selection, so callers need just one
// null test.
holder* currentPartition() {
  holder* h = context().currentHolder;
  return h && h->isPartition() ? h : nullptr;
}

bool insideCommand() { return gDepth > 0; }
// Raises the depth without running a command. A command started inside the scope then counts as
// nested and keeps a cancel that is already set.
EngineScope::EngineScope() { ++gDepth; }
EngineScope::~EngineScope() { --gDepth; }

// The steps run in a fixed order: reset the status, verify, record, hand parameters 52 to 71 to
// the edit or dispatch the rest, then journal. Dispatch must come before the journal tests, since
// it may change the code or ask to be skipped.
uint32_t runCommand(uint8_t code, uintptr_t arg) {
  SessionContext& ctx = context();
  DepthGuard depth;
  GivenUpScope givenUp;
  // Cancel may arrive while another command runs, so it must not overwrite that command's status
  // or have its own flag cleared first.
  if (code != 84) {
    ctx.status = kStatusOk;
    // The engine's own nested commands keep a cancel that arrived meanwhile.
    if (gDepth == 1) ctx.cancel.store(0);
  }
  // In this mode the command is not carried out; its query is compared with the argument. Code 85
  // is let through, or the mode could not be switched off by command. For code 70 the argument is
  // an upper limit: 8 against 10 passes, 12 does not.
  if (ctx.verifyMode && code != 85) {
    const uintptr_t answer = runQuery(code);
    const bool mismatch = code == 70 ? answer > arg : answer != arg;
    ctx.status = mismatch ? kStatusVerifyMismatch : kStatusOk;
    return 0;
  }
  // Recording does not replace the command: the value is noted and the command still runs.
  if (recordingOn() && code >= 50 && code <= 72) record(code, arg);
  bool parameterTaken = false;
  if (code >= 52 && code <= 71) {
    CommandExtensions& ext = commandExtensions();
    if (ext.editParameter) parameterTaken = ext.editParameter(code, arg);
    else ctx.status = kStatusNoEdit;
  }
  Journaling j{false, code, arg};
  uint32_t answer = 0;
  if (code < 52 || code > 71) answer = dispatch(code, arg, j);
  // Here the command's own answer is returned. The commands with a meaningful one, 19, 86 and 89,
  // all end here because their codes are not journaled.
  if (j.skip || notJournaled(j.code) || ctx.summaryMode || ctx.journalSuppressed || ctx.executeMode ||
      journalReplayEntry())
    return answer;
  // Saving or restoring one of the settings 75 to 105 is left out like the settings themselves: 44
  // with argument 94 is not journaled, 44 with 50 can be.
  if ((code == 43 || code == 44) && arg >= 75 && arg <= 105) return answer;
  // A parameter that found no edit to go into has nothing to replay; one
  // that the placement refused stays in the edit, so the replay needs it.
  if (code >= 52 && code <= 71 && !parameterTaken) return answer;
  if (j.code == 37 && !j.arg) return answer;
  // Truncation may empty the journal, so the count is tested after it. The unlock then runs just
  // before the first entry is added.
  journalTruncate();
  if (journalCount() == 0) unlockAll(2, nullptr);
  uintptr_t jarg = j.arg;
  if (j.code == 37) {
    // The journal keeps its own copy of the label block.
    auto* block = new uint8_t[64];
    // The argument must point to 64 readable bytes. A null one has already returned above.
    std::memcpy(block, reinterpret_cast<const void*>(j.arg), 64);
    jarg = reinterpret_cast<uintptr_t>(block);
  }
  // A journaled command answers what journalAppend returns, not what dispatch returned.
  return journalAppend(j.code, jarg);
}

}  // namespace volcore

// No exception leaves this function. A failure ends with status kStatusFailed, answer 0 and the
// reason in lastError. Success does not clear lastError, so read it together with the status.
uint32_t engineCommand(uint8_t code, uintptr_t arg) {
  volcore::SessionContext& ctx = volcore::context();
  try {
    return volcore::runCommand(code, arg);
  } catch (const volcore::Error& e) {
    ctx.lastError = e.entry();
  } catch (...) {
    ctx.lastError = &volcore::ErrInternal;
  }
  // Set after the handlers, so it replaces whatever status the command had set before it threw.
  ctx.status = volcore::kStatusFailed;
  return 0;
}
