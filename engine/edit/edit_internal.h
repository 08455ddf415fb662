// edit_internal.h --- what the partition edit files share: begin, place, apply, commit, parameters
//
// The open edit lives in context().edit (session_context.h); the values below
// are the few the edit files keep beside it while one edit is open.
#pragma once

#include <cstdint>

#include "engine/base/error.h"

namespace volcore {

class holder;
class stddisk;
struct PartitionState;

// The current holder when it is a partition, else null.
holder* editCurrentPartition();

// Commands 7, 8, 9 (kind 2 modify, 1 copy, 0 create).
void beginEdit(uint8_t kind);
// Recomputes region, limits, placement and layout of the open edit, and
// applies it to the model unless journaling is suppressed or the engine
// executes. Status 1 without an edit.
void placeEdit();
// Whether the edit would be placed with `gone` out of the way; nothing
// changes (command 55 asks before it deletes). A refusal sets the status.
bool editFitsWithout(holder* gone);
// Puts the placed edit into the model (new partition, type, slot, state).
// `write` writes the changed tables (execute mode). False: no room (status 12).
bool applyEdit(bool write);
// Command 11 and every commit before a new edit or an apply.
void commitEdit();
// Command 10 on the partition being edited.
void dropEdit();
// Commands 52 to 71. False: no edit took the value (it is dropped); a
// value the placement refuses stays stored (status 2, 5, 12, 15 or 16).
bool editParameter(uint8_t code, uintptr_t arg);
// Property commands 2, 34, 37, 39, 46, 50 on the partition being edited.
void editProperty(uint8_t code, uintptr_t arg);

// The new file system's layout for (start, size) on the target disk into the
// edit's shown record; answers the processor's error (null on success).
const ErrorEntry* computeLayout(uint32_t start, uint32_t size);
// A raw edit of a partition that holds no file system: any size will do, so
// no processor is asked.
bool editSizeIsFree();

// Values kept beside the edit context while an edit is open.
struct EditExtra {
  uint32_t unroundedMax = 0;  // largest layout before cylinder rounding
  uint32_t minAtRegionStart = 0;
  bool pinned = false;        // the partition starts at the region's start
  // Command 55: the target to return to when the replacement is withdrawn.
  bool targetSaved = false;
  stddisk* savedDisk = nullptr;
  uint32_t savedStart = 0, savedSize = 0;
  bool savedPrimary = false, savedActive = false;
  uint8_t savedSlot = 4;
  bool replacedHidden = false;  // the replaced partition is hidden (suppressed mode)
};
EditExtra& editExtra();

// A partition state that no partition owns yet (a new edit's, before it is
// placed in the model). The edit module keeps it, so that a model reset that
// wipes the edit context loses nothing; a partition that takes the state
// takes it over (`attachedState`).
void keepUnownedState(PartitionState* state);
void attachedState(PartitionState* state);
// Frees the kept state (a new edit, a closed one, the session's start).
void dropUnownedState();
// Forgets an edit left open by an ended session (its holders are gone).
void resetEditModule();

// In execute mode a new partition reaches the model only when its edit is
// committed. Meanwhile a stand-in holder, linked nowhere, is the edited
// holder, so that the journal's "the partition being edited" (36 1) still
// finds the edit for its properties and its deletion.
void placeStandIn();
bool isStandIn(const holder* h);
void dropStandIn();

// Restores the current holder after the model was refreshed when it was a
// free-space holder (a refresh makes those anew).
class CurrentHolderGuard {
 public:
  CurrentHolderGuard();
  ~CurrentHolderGuard();
  CurrentHolderGuard(const CurrentHolderGuard&) = delete;
  CurrentHolderGuard& operator=(const CurrentHolderGuard&) = delete;

 private:
  stddisk* disk_ = nullptr;
  uint32_t sector_ = 0;
  bool wasFree_ = false;
};

}  // namespace volcore
