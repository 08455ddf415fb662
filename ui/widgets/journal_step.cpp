// journal_step.cpp --- journal cursor moves for undo and redo
#include "ui/widgets/journal_step.h"

#include "engine/command/journal.h"
#include "engine/session/summary.h"

// Sets the journal cursor first, by one step or, for a whole move, to null (all applied) or the
// first entry, since the replay runs up to it.
void refreshDiskList(bool forward, bool whole) {
  if (!whole) {
    if (forward) volcore::engineStepJournalForward();
    else volcore::engineStepJournalBack();
  } else {
    volcore::setJournalCursor(forward ? nullptr : volcore::journalFirst());
  }
  volcore::engineReplayJournal(1);
  volcore::clearPendingOperations();
}
