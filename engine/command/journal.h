// journal.h --- the command journal: append, cut, undo and redo steps, replay and apply
#pragma once

#include <cstdint>

namespace volcore {

struct JournalEntry {
  JournalEntry* next = nullptr;
  JournalEntry* prev = nullptr;
  uint8_t code = 0;
  uintptr_t arg = 0;  // a number, or (code 37) an owned 64-byte block
  uint32_t sequence = 0;
};

inline constexpr uint8_t kGroupMarker = 40;

// Appends, first dropping an older select-and-edit pair of the same property
// of the same object. Code 37 takes ownership of the block at `arg`.
uint32_t journalAppend(uint8_t code, uintptr_t arg);
// Inserts after the entry before the insertion point (at the end without one).
uint32_t journalInsert(uint8_t code, uintptr_t arg);
// Deletes every entry from the cursor on; the cursor becomes null.
void journalTruncate();
JournalEntry* journalFirst();
JournalEntry* journalCursor();
void setJournalCursor(JournalEntry* e);
void setJournalInsertPoint(JournalEntry* e);
// The entry a replay or apply is running; null otherwise. What it runs is
// never journaled again, whatever the replay's mode.
JournalEntry* journalReplayEntry();
void setJournalReplayEntry(JournalEntry* e);
uint32_t journalCount();
// Deletes the first entry (an executed one).
void journalDeleteFirst();
// Deletes every entry (freeing owned arguments); the cursor becomes null.
void journalClear();

// Undo step: the previous group marker becomes the cursor; null = nothing to undo.
JournalEntry* engineStepJournalBack();
// Redo step: to the next group marker or the end (null).
JournalEntry* engineStepJournalForward();
// Rebuilds the model and replays up to the cursor (mode 1 builds the summary).
void engineReplayJournal(uint8_t mode);
// Apply: runs the journal against the disks in execute mode.
void engineRunQueued();

}  // namespace volcore
