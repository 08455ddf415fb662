// session.cpp --- starting and ending the engine session, resetting and reverting the model
#include "engine/command/session.h"

#include "engine/session/command_internal.h"
#include "engine/session/command_view.h"
#include "engine/disk/computer.h"
#include "engine/session/disk_locks.h"
#include "engine/disk/local_computer.h"
#include "engine/disk/model_baseline.h"
#include "engine/disk/holder.h"
#include "engine/exec/image_exec.h"
#include "engine/session/archive_computer.h"
#include "engine/edit/disk_copy.h"
#include "engine/edit/partition_edits.h"
#include "engine/session/command_extensions.h"
#include "engine/command/journal.h"
#include "engine/disk/model_refresh.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/session/summary.h"
#include "fsnone/fs_none.h"
#include "platform/win32/profile.h"

namespace volcore {

namespace {

bool openLocal(uint32_t flags) {
  bool added = false;
  da_computer* c = openLocalComputer(flags, &added);
  return c && c->status == 0;
}

DiskOpener gOpener = openLocal;
bool gRunning = false;
bool gWindowsNT = false;
bool gNewWindows = false;
uint8_t gLetterFamily = 7;

void detectWindows() {
  const uint32_t v = GetVersion();
  const uint32_t major = v & 0xFF, minor = (v >> 8) & 0xFF;
  if (v & 0x80000000u) {
    gWindowsNT = false;
    gNewWindows = major > 4 || (major == 4 && minor >= 10);
    gLetterFamily = gNewWindows ? 3 : 2;
  } else {
    gWindowsNT = true;
    gNewWindows = major >= 5;
    gLetterFamily = 7;
  }
}

// Partition states go with the model; their records stay in the cache.
void releaseAllPartitions() {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) d->releasePartitions();
}

}  // namespace

void engineSetDiskOpener(DiskOpener opener) { gOpener = opener; }
DiskOpener engineGetDiskOpener() { return gOpener; }
bool sessionRunning() { return gRunning; }
bool isWindowsNT() { return gWindowsNT; }
bool isNewWindows() { return gNewWindows; }
uint8_t letterFamily() { return gLetterFamily; }

bool openLocalDisks() {
  if (!gOpener || !gOpener(context().sessionFlags)) return false;
  return true;
}

void forEachPartition(void (*fn)(holder*, uint32_t), uint32_t value) {
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h))
    if (h->isPartition()) fn(h, value);
}

void engineStartSession(uint32_t flags) {
  if (gRunning) engineEndSession();
  detectWindows();
  resetViewOptions(static_cast<int8_t>(gLetterFamily));
  RegisterNoFSProcessor();
  // Command 77 needs the archive builder; tests may have put a double there.
  if (!commandExtensions().executePendingOperations) registerImageExecution();
  // The others fill only empty entries, so tests' doubles stay in place.
  registerArchiveComputers();
  registerPartitionEdits();
  registerDiskCopy();
  SessionContext& ctx = context();
  ctx.sessionFlags = flags;
  gRunning = true;
  if (!(flags & kSessionNoDisks)) openLocalDisks();
  saveLetterMasks();
  saveEditPartitionIdCounter();
  loadModel();
  resetContext(0, false, false);
  clearSelection();
  ctx.journalSuppressed = !(flags & kSessionJournal);
}

void engineClearJournal() {
  journalClear();
  clearPendingOperations();
  clearOptionStack();
}

void engineEndSession() {
  engineClearJournal();
  unlockAll(3, nullptr);
  restoreEditPartitionIdCounter();
  SessionContext& ctx = context();
  resetContext(0, false, false);
  ctx.backup = da_backup{};
  // The states go with the holders; then every record and computer.
  releaseAllPartitions();
  deleteAllPendingOperations();
  deleteComputers();
  // The selection named the local computer, gone now: a query or a hook
  // before the next session's start must not reach it.
  ctx.currentComputer = nullptr;
  rebuildSortedView();
  gRunning = false;
}

void engineResetModel() {
  context().edit = EditContext{};
  // The baseline copies keep every partition's identity, so a replayed
  // selection finds the same partition again.
  revertEdits();
  restoreLetterMasks();
  restoreEditPartitionIdCounter();
  loadModel();
}

void engineRevert() {
  engineClearJournal();
  engineResetModel();
  unlockAll(7, nullptr);
  resetContext(0, false, false);
  clearSelection();
  context().journalSuppressed = !(context().sessionFlags & kSessionJournal);
}

}  // namespace volcore
