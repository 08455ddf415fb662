// restore_flow.cpp --- what leaving, entering and going back on pages 14 to 22 does to the restore steps
//
// Notes: going back undoes the page being left first, then prepares the page
// returned to again; each recorded choice is one journal group, so each Back
// over a page that recorded one steps the journal back by exactly one group.
#include "app/restore/restore_selection.h"

#include "engine/command/session.h"

// Maps wizard page numbers to the restore operations, separately for Next and Back. Going forward,
// leavePage applies the page's choice, and a false result keeps the page; enterPage then sets up
// the next one. Going back, backFromPage saves or drops what the page held before backToPage
// undoes the recorded step. Partition steps share the last restore item, while whole-disk steps
// have none, so the item may be null.
bool RestoreSelection::leavePage(int32_t left, int32_t anotherSelectionChoice) {
  switch (left) {
    case 14:
      beginStep();
      return true;
    case 16:
      return acceptDestination();
    case 18:
      return applyPartitionType();
    case 19:
      return applyFileSystem();
    case 20:
      return applyPartitionSize();
    case 21:
      return applyDriveLetter();
    case 22:
      if (anotherSelectionChoice == 0) offerSourcePartitions(false);
      return true;
    default:
      return true;
  }
}

bool RestoreSelection::prepareTargetPage() {
  // A whole-disk source also gives true here, but without an item being stored.
  if (!addRestoreItem(true)) return false;
  if (lastSourceIsDisk()) {
    markDiskTargets();
  } else {
    // Must run before the marking, which places the edit object and kind this call stores in the
    // item.
    applyRestoreKind();
    markPartitionTargets();
  }
  host_.clearDiskSelection();
  return true;
}

bool RestoreSelection::enterPage(int32_t number) {
  switch (number) {
    case 18:
      enterTypePage();
      return true;
    case 19:
      enterFileSystemPage();
      return true;
    case 20:
      enterSizePage();
      return true;
    case 21:
      enterLetterPage();
      return true;
    case 22:
      // Does nothing and gives true when the last target is not a disk, so partition steps pass
      // straight through.
      return restoreWholeDisk();
    default:
      return true;
  }
}

void RestoreSelection::backFromPage(int32_t left, bool sourceChosen) {
  RestoreItem* i = current();
  switch (left) {
    case 14:
      if (sourceChosen && restoreSources.getCount() > 0) restoreSources.remove(restoreSources.getCount() - 1);
      clearSourceMarks();
      break;
    case 15:
    case 16:
      host_.openArchive();
      break;
    case 18:
      // The radio value is inverted: choice 1 is stored as primary 0, which enterTypePage turns
      // back into choice 1.
      if (i != nullptr) i->primary = partitionKindChoice_ == 0 ? 1 : 0;
      break;
    case 19:
      if (i != nullptr && host_.chosenFileSystem) i->fileSystemKind = host_.chosenFileSystem();
      break;
    case 20:
      if (i != nullptr && host_.chosenSize) host_.chosenSize(i->freeBefore, i->size);
      // Answers the 104 with 1 sent on entering the size page; backToPage then undoes the file
      // system group separately.
      engineCommand(104, 0);
      break;
    case 21:
      if (i != nullptr) {
        i->letterChoice = static_cast<uint32_t>(letterChoice_);
        i->driveLetter = static_cast<uint8_t>(driveLetter_);
      }
      break;
    case 22: {
      PartitionSelectionItem t;
      // Only a whole disk recorded a group on entering page 22. No edit is resumed, since the last
      // item could belong to an earlier partition step.
      if (restoreTargets.get(restoreTargets.getCount() - 1, t) && t.isDisk) undoLastEdit(false);
      break;
    }
    default:
      break;
  }
}

void RestoreSelection::backToPage(int32_t target) {
  RestoreItem* i = current();
  switch (target) {
    case 14:
      withdrawRestoreStep();
      break;
    case 16:
      withdrawDestination();
      break;
    case 18:
      // With a fixed type applyPartitionType recorded no group, so an undo here would take back
      // the destination instead.
      if (i != nullptr && !i->typeFixed) {
        undoLastEdit(true);
        engineCommand(68, i->primary);
      }
      break;
    case 19:
      undoLastEdit(true);
      if (i != nullptr) engineCommand(62, i->fileSystemKind);
      break;
    case 20:
      undoLastEdit(true);
      engineCommand(104, 1);
      break;
    case 21:
      // Any other choice recorded no letter group, and undoing would remove the size step.
      if (i != nullptr && i->letterChoice == 1) undoLastEdit(true);
      host_.clearDiskSelection();
      break;
    default:
      break;
  }
}
