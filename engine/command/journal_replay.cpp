// journal_replay.cpp --- rebuilding the model by replaying the journal, and apply (execute mode)
#include "engine/session/command_extensions.h"
#include "engine/session/command_internal.h"
#include "engine/disk/computer.h"
#include "engine/session/disk_locks.h"
#include "engine/disk/model_baseline.h"
#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/disk/holder.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"

namespace volcore {

namespace {

// Runs one entry as the replay entry, which keeps it out of the journal.
void runReplayed(JournalEntry* e) {
  struct Replaying {
    explicit Replaying(JournalEntry* e) { setJournalReplayEntry(e); }
    ~Replaying() { setJournalReplayEntry(nullptr); }
  } replaying(e);
  runCommand(e->code, e->arg);
}

void commitOpenEdit() {
  if (context().edit.editState && commandExtensions().commitEdit) commandExtensions().commitEdit();
}

}  // namespace

void engineReplayJournal(uint8_t mode) {
  SessionContext& ctx = context();
  EngineScope scope;
  if (!journalCursor())
    forEachPartition([](holder* h, uint32_t) {
      if (h->volumeState() != 0) {
        h->lockVolume(1);
        h->unlockVolume(2);
      }
    }, 0);
  const bool suppressed = ctx.journalSuppressed;
  engineResetModel();
  resetContext(mode, false, false);
  ctx.journalSuppressed = false;
  JournalEntry* stop = journalCursor();
  for (JournalEntry* e = journalFirst(); e && e != stop; e = e->next) {
    ctx.replaySequence = e->sequence;
    runReplayed(e);
    if (ctx.status == kStatusVerifyMismatch) break;
  }
  commitOpenEdit();
  resetContext(0, false, true);
  ctx.journalSuppressed = suppressed;
  if (!journalCursor())
    forEachPartition([](holder* h, uint32_t) {
      if (h->volumeState() & 1) h->unlockVolume(5);
    }, 0);
}

void engineRunQueued() {
  SessionContext& ctx = context();
  // A cancel from here on stops the apply: the commands it sends keep it.
  ctx.cancel.store(0);
  ctx.status = kStatusOk;
  EngineScope scope;
  clearPendingOperations();
  engineResetModel();
  resetContext(0, true, false);
  const bool sessionSuppressed = !(ctx.sessionFlags & kSessionJournal);
  ctx.journalSuppressed = false;
  for (;;) {
    JournalEntry* e = journalFirst();
    if (!e || e == journalCursor()) break;
    ctx.replaySequence = e->sequence;
    runReplayed(e);
    journalDeleteFirst();  // done
    if (ctx.status == kStatusFailed || ctx.status == kStatusRefused || ctx.cancel.load()) break;
  }
  commitOpenEdit();
  uint8_t status = ctx.status;
  engineNotify(217);
  engineClearJournal();
  acceptEdits();
  saveLetterMasks();
  saveEditPartitionIdCounter();
  resetContext(0, false, false);
  engineResetModel();
  unlockAll(3, nullptr);
  // Until the commit has put what was written on stable storage the apply
  // is not done: a failed commit is a write error, unless an operation
  // failed and reported first.
  if (stddisk* failed = commitAllDisks(); failed && status != kStatusFailed) {
    ctx.lastError = &ErrWrite;
    engineReport(failed->diskNumber, 0, false, ErrWrite.code, ErrWrite.text, false);
    status = kStatusFailed;
  }
  ctx.journalSuppressed = sessionSuppressed;
  ctx.status = status;
}

}  // namespace volcore
