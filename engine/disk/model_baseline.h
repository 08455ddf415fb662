// model_baseline.h --- the baseline tree of each disk: loading, accepting and reverting edits
//
// Every plain disk keeps two trees: the current one that edits change and a
// baseline copy of what the disks hold (as read, or as last accepted).
#pragma once

namespace volcore {

class da_computer;
class holder;
class stddisk;

// A copy of the tree under `sourceRoot` for `disk`: tables with their entries
// (no holders, not dirty), partitions with their identity and a twin of their
// volume handler when the source is on the same disk, else a new even
// identity and no handler. Answers the new root (null for no source).
holder* copyTree(stddisk* disk, holder* sourceRoot);
// Saves the probe state; copies the current tree as the baseline unless one exists.
void makeBaseline(stddisk* disk);
// The edited trees become the baselines of every opened disk.
void acceptEdits();
// Every opened disk's current tree becomes a copy of its baseline again.
void revertEdits();
// Reads the computer's trees, binds its volumes (when it opened), makes the
// baselines and numbers the model. Answers the first refresh's result.
bool initialModel(da_computer* computer);
// Frees the current and the baseline tree of the disk.
void destroyTrees(stddisk* disk);
// Every disk's `spaces` := copies of the free-space holders of its list.
void rebuildSpaces();

}  // namespace volcore
