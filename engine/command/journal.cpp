// journal.cpp --- the journal list: append with property folding, cut, undo and redo steps
#include "engine/command/journal.h"

#include "engine/base/hooks.h"

namespace volcore {

namespace {
// Holds the session's commands in one doubly linked list whose ends, cursor and insertion point
// are shared file-level pointers. Undo and redo only move gCursor between group markers; entries
// from the cursor on stay in the list until journalTruncate cuts them. A null cursor means the end
// of the journal. Entries are deleted through unlinkAndDelete, which also mends the ends, the
// count, the cursor and the insertion point.
JournalEntry* gFirst = nullptr;
JournalEntry* gLast = nullptr;
JournalEntry* gCursor = nullptr;
JournalEntry* gInsertPoint = nullptr;
JournalEntry* gReplayEntry = nullptr;
uint32_t gCount = 0;
// Deleting or clearing entries does not set this back, so a later entry does not take over a
// deleted one's number.
uint32_t gSequence = 0;

void freeArgument(JournalEntry* e) {
  if (e->code == 37) delete[] reinterpret_cast<uint8_t*>(e->arg);
  else if (e->code == 48) engineRelease(e->arg);
}

void unlinkAndDelete(JournalEntry* e) {
  if (e->prev) e->prev->next = e->next;
  else gFirst = e->next;
  if (e->next) e->next->prev = e->prev;
  else gLast = e->prev;
  if (gCursor == e) gCursor = e->next;
  if (gInsertPoint == e) gInsertPoint = e->next;
  --gCount;
  freeArgument(e);
  delete e;
}

JournalEntry* makeEntry(uint8_t code, uintptr_t arg) {
  auto* e = new JournalEntry;
  e->code = code;
  e->arg = arg;
  e->sequence = ++gSequence;
  ++gCount;
  return e;
}

// A null `after` links e at the head, which is what journalInsert passes when the insertion point
// is the first entry.
void linkAfter(JournalEntry* after, JournalEntry* e) {
  e->prev = after;
  e->next = after ? after->next : gFirst;
  if (e->next) e->next->prev = e;
  else gLast = e;
  if (after) after->next = e;
  else gFirst = e;
}

// Property codes whose object is chosen by a preceding select command.
uint8_t selectorOf(uint8_t code) {
  switch (code) {
    case 2: case 34: case 37: case 46: case 50: return 36;
    case 38: return 30;
    default: return 0;
  }
}

// The journal ends with (select n, [marker], same code, select n): drop the
// older edit, the marker and the trailing select.
void foldRepeatedProperty(uint8_t code) {
  const uint8_t selector = selectorOf(code);
  if (!selector) return;
  JournalEntry* trailing = gLast;
  if (!trailing || trailing->code != selector) return;
  JournalEntry* p = trailing->prev;
  if (p && p->code == kGroupMarker) p = p->prev;
  if (!p || p->code != code) return;
  JournalEntry* select = p->prev;
  if (!select || select->code != selector || select->arg != trailing->arg) return;
  // With (36 arg 5), (46 arg 7), marker, (36 arg 5) and a new 46 arg 12, the cut starts at the old
  // 46. The first select stays and serves the new edit, leaving (36 arg 5), (46 arg 12).
  gCursor = p;
  journalTruncate();
}

}  // namespace

uint32_t journalAppend(uint8_t code, uintptr_t arg) {
  foldRepeatedProperty(code);
  JournalEntry* e = makeEntry(code, arg);
  linkAfter(gLast, e);
  return e->sequence;
}

uint32_t journalInsert(uint8_t code, uintptr_t arg) {
  JournalEntry* e = makeEntry(code, arg);
  linkAfter(gInsertPoint ? gInsertPoint->prev : gLast, e);
  return e->sequence;
}

void journalTruncate() {
  JournalEntry* e = gCursor;
  // Cleared first so that unlinkAndDelete does not keep moving it along. With a null cursor
  // nothing is deleted.
  gCursor = nullptr;
  while (e) {
    JournalEntry* n = e->next;
    unlinkAndDelete(e);
    e = n;
  }
  gCursor = nullptr;
}

JournalEntry* journalFirst() { return gFirst; }
JournalEntry* journalCursor() { return gCursor; }
void setJournalCursor(JournalEntry* e) { gCursor = e; }
void setJournalInsertPoint(JournalEntry* e) { gInsertPoint = e; }
JournalEntry* journalReplayEntry() { return gReplayEntry; }
void setJournalReplayEntry(JournalEntry* e) { gReplayEntry = e; }
uint32_t journalCount() { return gCount; }

void journalDeleteFirst() {
  if (gFirst) unlinkAndDelete(gFirst);
}

void journalClear() {
  while (gFirst) unlinkAndDelete(gFirst);
  gCursor = nullptr;
  gInsertPoint = nullptr;
}

JournalEntry* engineStepJournalBack() {
  // In marker A, x, marker B, y with a null cursor, the steps give B, then A, then null with the
  // cursor still on A.
  JournalEntry* e = gCursor ? gCursor->prev : gLast;
  while (e && e->code != kGroupMarker) e = e->prev;
  if (e) gCursor = e;
  return e;
}

JournalEntry* engineStepJournalForward() {
  if (!gCursor) return nullptr;
  JournalEntry* e = gCursor->next;
  while (e && e->code != kGroupMarker) e = e->next;
  gCursor = e;
  return e;
}

}  // namespace volcore
