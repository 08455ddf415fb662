// wizard_flow_restore.cpp --- the restore pages' rows of the wizard's flow (pages 12 to 23)
//
// Notes: the engine work of each row is RestoreSelection's (tested without a
// display); what stays here is what touches the wizard's widgets: the
// archive browser, the password field, the partition views, the spinners
// and the Next button. A page's widgets are made after onPageEnter, so what
// needs them is done in onPageShown.
#include <fx.h>

#include "app/wizard/archive_holder.h"
#include "app/restore/drive_letter_box.h"
#include "app/wizard/open_disks.h"
#include "app/restore/restore_selection.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_page_parts.h"
#include "engine/command/session.h"
#include "host/dir_interfaces.h"
#include "library/fxwstring_fox.h"
#include "ui/dialogs/message_box.h"
#include "ui/files/file_browser.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/resize_params_fs.h"
#include "ui/widgets/spinner_da.h"
#include "ui/widgets/wizard_drive_struct_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_edit_items.h"
#include "ui/wizard/wizard_engine_items.h"

using namespace FX;

namespace {

// Null for a missing item, for an item whose widget is not made yet and for a widget of another
// type, so callers need a single test.
FXKDriveStructView* viewOf(FXKWizardDriveStructView* item) {
  return item != nullptr ? dynamic_cast<FXKDriveStructView*>(item->widget) : nullptr;
}

// A view that does not exist yet counts as nothing selected, which keeps Next disabled in
// updateRestorePage.
bool viewHasSelection(FXKWizardDriveStructView* item) {
  FXKDriveStructView* view = viewOf(item);
  return view != nullptr && view->hasSelection();
}

// The cast also covers a null item and an item of another kind; both give null.
FXKSpinnerDA* spinnerOf(FXKWizardItem* item) {
  auto* number = dynamic_cast<FXKWizardDANumber*>(item);
  return number != nullptr ? number->spinner() : nullptr;
}

}  // namespace

// The callbacks hold the wizard and look its widgets up at each call, so this can run before the
// widgets exist. It must run before describeRestoreViewPages, which binds the views to the lists
// inside restore.
void FXKTallowinWizard::makeRestoreSelection() {
  RestoreSelectionHost host;
  host.openArchive = [this] { return openArchive(); };
  host.clearDiskSelection = [this] { clearDiskSelection(); };
  host.archivePath = [this] {
    FXKFileBrowserItem* item = archiveBrowser ? archiveBrowser->getCurrentItem() : nullptr;
    return item != nullptr ? archiveBrowser->getCurrentPath() : FXWString();
  };
  // A page-14 pass that shows earlier steps as chosen adds its own record;
  // one that does not edits the last record (the step being chosen again).
  host.setShowChosen = [this](bool on) {
    if (sourceView != nullptr) sourceView->replaceLast = on;
  };
  host.showError = [this](const FXWString& text) { showMessage(this, MSG_ERROR, text); };
  // The panel's present choice wins. Until there is a panel, the kind recorded in the last restore
  // item answers, or 0 when there is no item.
  host.chosenFileSystem = [this]() -> uint8_t {
    FXKResizeParamsFS* panel = fileSystemPanel != nullptr ? fileSystemPanel->getPanel() : nullptr;
    if (panel != nullptr) return panel->selectedKind;
    RestoreItem* item = restore->restoreItems.last();
    return item != nullptr ? item->fileSystemKind : 0;
  };
  // A missing spinner leaves the caller's value as it was, so the caller's own figures stand until
  // page 20 has its widgets.
  host.chosenSize = [this](uint64_t& freeBefore, uint64_t& size) {
    if (FXKSpinnerDA* s = spinnerOf(freeBeforeSpinner)) freeBefore = static_cast<uint64_t>(s->getValue());
    if (FXKSpinnerDA* s = spinnerOf(partitionSizeSpinner)) size = static_cast<uint64_t>(s->getValue());
  };
  restore = std::make_unique<RestoreSelection>(host, resizeChoice, partitionKindChoice, letterChoice, driveLetter);
}

// Picks the page that follows the choice of source from the newest record. Without a readable
// record the answer is page 16, and without a current folder the volume kind stays kind_unknown.
int32_t FXKTallowinWizard::afterRestoreSource() {
  PartitionSelectionItem s;
  if (!restore->restoreSources.get(restore->restoreSources.getCount() - 1, s)) return 16;
  uint8_t kind = kind_unknown;
  FXKFileBrowserItem* item = archiveBrowser ? archiveBrowser->getCurrentItem() : nullptr;
  if (rio_dir* folder = item != nullptr ? item->getDirectory() : nullptr) kind = folder->volume_kind();
  // A partition without a known file system is copied as it is.
  return restoreSourceNextPage(s.isDisk != 0, s.hasError != 0, s.fsKind != 0, kind, &resizeChoice);
}

// The disk is asked about its partitions only when the first target record exists and is a disk; a
// partition target passes false for both.
int32_t FXKTallowinWizard::afterRestoreTarget() {
  PartitionSelectionItem t;
  const bool disk = restore->targetSelection.get(0, t) && t.isDisk;
  return restoreTargetNextPage(disk, disk && !restore->targetDiskHasPartitions());
}

uint8_t FXKTallowinWizard::restoreItemKind() {
  RestoreItem* item = restore->restoreItems.last();
  return item != nullptr ? item->fileSystemKind : 0;
}

bool FXKTallowinWizard::restoreNeedsLetterPage() { return restore->needsLetterPage(); }

void FXKTallowinWizard::setRestoreNext(bool on) {
  if (nextButton() == nullptr) return;
  if (on) {
    nextButton()->enable();
  } else {
    nextButton()->disable();
  }
}

// Finishes the page being left, then prepares the target, so a refusal leaves the target
// untouched. 0 refuses the move, and -13 reports that the password of page 13 has to come first.
int32_t FXKTallowinWizard::leaveRestorePage(int32_t left, int32_t target) {
  switch (left) {
    case 12: {
      if (!openArchive()) return 0;
      archiveBrowser->rememberCurrent();
      restore->offerSourcePartitions(true);
      // Going from 12 to 14 with a password pending answers -13. Going from 12 to 13 skips this
      // test, since the password page is already the target.
      if (target != 13 && state.archiveHolder != nullptr && state.archiveHolder->passwordPending) {
        saveArchiveSettings(left);
        return -13;
      }
      break;
    }
    case 13: {
      ArchiveHolder* holder = state.archiveHolder;
      // The tests run in this order so that unlock is tried only with a password that passed the
      // check. Each failure ends in the same message, with the typed text selected for retyping.
      if (holder == nullptr || restorePassword.isEmpty() || !holder->checkPassword(restorePassword) ||
          !holder->unlock()) {
        showMessage(this, MSG_ERROR, messageString(411));
        if (auto* field = dynamic_cast<FXTextField*>(restorePasswordField->widget)) {
          field->selectAll();
          field->setFocus();
        }
        return 0;
      }
      // Leaving page 12 offered the partitions while the archive was still locked, so they are
      // offered again after the unlock.
      restore->offerSourcePartitions(true);
      break;
    }
    case 17:
      // Only choice 0 lets the wizard go on; the second radio gets message 406 and stays on the
      // page.
      if (clearDiskChoice != 0) {
        showMessage(this, MSG_ERROR, messageString(406));
        return 0;
      }
      break;
    case 14:
    case 16:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
      if (!restore->leavePage(left, anotherSelectionChoice)) return 0;
      break;
    default:
      break;
  }
  return prepareRestorePage(left, target);
}

// Uses the same answers as leaveRestorePage: 1 to go on, 0 to refuse, -13 when the password is
// still pending.
int32_t FXKTallowinWizard::prepareRestorePage(int32_t left, int32_t target) {
  switch (target) {
    case 12:
      if (archiveBrowser) archiveBrowser->setDriveMask(DRIVES_ALL);
      return 1;
    case 14:
      // Entered first after a restore start command: the archive is open.
      if (state.startedByCommand && left != 13 && left != 22) {
        restore->offerSourcePartitions(true);
        if (state.archiveHolder != nullptr && state.archiveHolder->passwordPending) return -13;
      }
      return 1;
    case 16: {
      if (!openDisks(this)) return 0;
      openArchive();
      // Set at each entry, because the newest source may be a disk on one pass and a partition on
      // the next.
      if (targetView != nullptr)
        targetView->options2 = restore->lastSourceIsDisk() ? DRIVESTRUCT2_FIXEDPARTITIONS : DRIVESTRUCT2_NODISKS;
      return restore->prepareTargetPage() ? 1 : 0;
    }
    case 22:
      // Page 22 is entered here and not in enterRestorePage, which returns nothing and so could
      // not refuse the move.
      return restore->enterPage(22) ? 1 : 0;
    default:
      return 1;
  }
}

void FXKTallowinWizard::enterRestorePage(int32_t number) {
  switch (number) {
    case 12: {
      FXKFileBrowserItem* item = archiveBrowser ? archiveBrowser->getCurrentItem() : nullptr;
      // Next needs a file; a current folder or no current item leaves it disabled.
      setRestoreNext(item != nullptr && item->isFile());
      break;
    }
    case 14: {
      // Earlier steps' sources are shown chosen: all records on a new pass,
      // all but the one being chosen again on a pass back.
      const int32_t count = restore->restoreSources.getCount();
      // With one record, replaceLast on gives 1 > 0 and the longer label; with it off, 0 > 0 is
      // false and the plain label stays.
      const bool shown = sourceView != nullptr && (sourceView->replaceLast ? count : count - 1) > 0;
      FXWString label = messageString(1214);
      if (shown) label.append(messageString(1215));
      // The page's widgets exist already: the shown label changes too.
      if (sourceGroup != nullptr) {
        sourceGroup->label = label;
        sourceGroup->setLabel(label);
      }
      break;
    }
    case 16:
      if (targetGroup != nullptr) {
        // The label is assigned afresh before the note is appended, so repeated visits do not pile
        // up notes.
        targetGroup->label = messageString(restore->lastSourceIsDisk() ? 1218 : 1221);
        // A disk that offers nothing says why, or the user is left guessing.
        targetGroup->label.append(restore->unavailableDisksNote());
        targetGroup->setLabel(targetGroup->label);
      }
      break;
    case 18:
    case 19:
    case 20:
    case 21:
      // The selection's side of these pages comes first; showRestorePage then sets the widgets of
      // 18 and 20 from the engine's answers.
      restore->enterPage(number);
      break;
    case 23:
      if (nextButton() != nullptr) nextButton()->setText(toFXString(messageString(1460)));
      break;
    default:
      break;
  }
}

void FXKTallowinWizard::showRestorePage(int32_t number) {
  switch (number) {
    case 13: {
      // Once a typed password has unlocked the archive, the field is disabled, so coming back to
      // this page cannot alter it.
      const bool accepted = state.archiveHolder != nullptr && !state.archiveHolder->passwordPending &&
                            !restorePassword.isEmpty();
      if (restorePasswordField == nullptr) break;
      if (accepted) {
        restorePasswordField->disable();
      } else {
        restorePasswordField->enable();
        if (restorePasswordField->widget != nullptr) restorePasswordField->widget->setFocus();
      }
      break;
    }
    case 18: {
      // Both radios are set either way, because an earlier showing may have left them disabled.
      const bool fixed = engineQuery(182) != 0;
      for (FXKWizardItem* radio : {primaryRadio, logicalRadio}) {
        if (radio == nullptr) continue;
        if (fixed) {
          radio->disable();
        } else {
          radio->enable();
        }
      }
      break;
    }
    case 20: {
      RestoreItem* item = restore->restoreItems.last();
      FXKSpinnerDA* before = spinnerOf(freeBeforeSpinner);
      FXKSpinnerDA* size = spinnerOf(partitionSizeSpinner);
      // A size of 0 means the item has none to show, and the spinners keep their values. Both must
      // exist, so position and size are not set one without the other.
      if (item != nullptr && item->size != 0 && before != nullptr && size != nullptr) {
        before->setValue(static_cast<int64_t>(item->freeBefore));
        size->setValue(static_cast<int64_t>(item->size));
      }
      if (partitionSizeSpinner != nullptr) {
        // The engine's answer governs the size field alone; the free space before it is not
        // switched here.
        if (engineQuery(121) != 0) {
          partitionSizeSpinner->enable();
        } else {
          partitionSizeSpinner->disable();
        }
      }
      break;
    }
    default:
      break;
  }
}

// Undoes the page being left before readying the target. From 14 to 12, backFromPage runs first,
// while the records that reset clears still exist.
void FXKTallowinWizard::backRestorePage(int32_t left, int32_t target) {
  if (left >= 14 && left <= 22) restore->backFromPage(left, viewHasSelection(sourceView));
  if (target == 12) {
    // Back at the archive page the restore starts over: engine changes are reverted, the archive
    // is closed and the selection emptied.
    volcore::engineRevert();
    closeArchive();
    restore->reset();
  } else if (target >= 14 && target <= 21) {
    restore->backToPage(target);
  }
}

void FXKTallowinWizard::updateRestorePage(int32_t page) {
  switch (page) {
    case 14:
      setRestoreNext(viewHasSelection(sourceView));
      break;
    case 16:
      setRestoreNext(viewHasSelection(targetView));
      break;
    case 21:
      if (driveLetterChooser != nullptr) {
        // The letter box belongs to the second radio, so it is usable only while letterChoice is
        // 1.
        if (letterChoice == 1) {
          driveLetterChooser->enable();
        } else {
          driveLetterChooser->disable();
        }
      }
      break;
    default:
      break;
  }
}
