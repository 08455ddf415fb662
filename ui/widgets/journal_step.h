// journal_step.h --- undo and redo in the engine's edit history, with the model rebuilt
#pragma once

// Moves the engine's journal cursor, then replays the journal up to it in
// model mode (nothing is written to a disk) and drops the pending operations:
// - one group back (forward false) or forward (forward true);
// - `whole` with forward: everything counts as applied;
// - `whole` backward: nothing does.
// The wizard's undo step is refreshDiskList(false, false).
void refreshDiskList(bool forward, bool whole);
