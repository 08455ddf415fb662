// wizard_flow_explore.cpp --- the page flow of exploring an archive and of unplugging its drives
//
// Notes: the letters chosen on page 26 live in the engine on the archive's
// partitions (command 47) until Proceed attaches them; page 26 shows them in
// its partition view and offers, for the selected partition, the letters
// that are free plus its own.
#include <fx.h>

#include "app/wizard/archive_holder.h"
#include "app/explore/dismount_select_item.h"
#include "app/texts/drive_masks.h"
#include "app/explore/explore_letters.h"
#include "app/explore/image_explorer.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "platform/win32/volumes.h"
#include "ui/dialogs/message_box.h"
#include "ui/files/file_browser.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/partition_selection.h"
#include "ui/widgets/wizard_drive_struct_view.h"
#include "ui/wizard/wizard_item.h"

using namespace FX;

namespace {

// Decides when the explore and unplug pages may be left or entered, and keeps their widgets up to
// date. leaveExplorePage depends on the archive and its password, prepareExplorePage on free
// letters or the mounting library; both answer 1 to go on, 0 to stay, or -25 when the password has
// to be asked first. On page 26 the engine holds the letters: fillLetterCombo reads the selected
// partition's letter into the box, changeExplorePage writes a choice back, and
// refreshLetterAssignments then brings the view and usedDriveMask into line.
ArchiveHolder* holderOf(const WizardState& state) { return static_cast<ArchiveHolder*>(state.archiveHolder); }

// A missing holder counts as nothing pending, so a caller that needs an open archive has to test
// the holder itself.
bool passwordPending(const WizardState& state) {
  const ArchiveHolder* holder = holderOf(state);
  return holder != nullptr && holder->passwordPending;
}

void setEnabled(FXWindow* window, bool on) {
  if (window == nullptr) return;
  if (on) {
    window->enable();
  } else {
    window->disable();
  }
}

FXKDriveStructView* viewOf(FXKWizardItem* item) {
  return item != nullptr ? dynamic_cast<FXKDriveStructView*>(item->widget) : nullptr;
}

FXComboBox* comboOf(FXKWizardItem* item) { return item != nullptr ? dynamic_cast<FXComboBox*>(item->widget) : nullptr; }

// The drive-letter mask of a "C:" entry of page 26's box; 0 for "Do not mount".
uint32_t comboEntryMask(FXComboBox* combo, FXint index) {
  if (index < 0 || index >= combo->getNumItems()) return 0;
  const FXString text = combo->getItemText(index);
  // Judged by form alone, so the wording of "Do not mount" does not matter. The length is tested
  // first, which keeps text[1] in range; "D:" passes and gives bit 3, the mask 8.
  if (text.length() != 2 || text[1] != ':') return 0;
  return text[0] >= 'C' && text[0] <= 'Z' ? driveMaskFromLetter(text[0]) : 0;
}

}  // namespace

int32_t FXKTallowinWizard::leaveExplorePage(int32_t left, int32_t target) {
  if (left == 24) {
    if (!openArchive()) return 0;
    if (archiveBrowser) archiveBrowser->rememberCurrent();
    saveArchiveSettings(left);
    if (target != 25 && passwordPending(state)) return -25;
  }
  if (left == 25) {
    ArchiveHolder* holder = holderOf(state);
    // Without a fresh match the page can still be left when a password was accepted before and the
    // holder is unlocked, the state in which enterExplorePage disables the field.
    if (holder != nullptr && !explorePassword.isEmpty() && holder->checkPassword(explorePassword)) {
      holder->unlock();
      explorePasswordAccepted = true;
    } else if (!(explorePasswordAccepted && holder != nullptr && !holder->passwordPending)) {
      showMessage(this, MSG_ERROR, messageString(411));
      if (auto* field = explorePasswordField != nullptr ? dynamic_cast<FXTextField*>(explorePasswordField->widget)
                                                        : nullptr) {
        field->selectAll();
        field->setFocus();
      }
      return 0;
    }
  }
  return 1;
}

int32_t FXKTallowinWizard::prepareExplorePage(int32_t left, int32_t target, bool& final) {
  final = false;
  switch (target) {
    case 24:
      if (archiveBrowser) archiveBrowser->setDriveMask(DRIVES_ALL);
      return 1;
    case 26:
      // Leaving page 24 is what otherwise opens the archive and asks for its password; a start by
      // command may not have passed there. Coming from page 25, both are done.
      if (state.startedByCommand && left != 25) {
        openArchive();
        if (passwordPending(state)) {
          final = true;
          return -25;
        }
      }
      return checkFreeDriveLetters(this) ? 1 : 0;
    case 28:
      final = true;
      return initImageExplorer(this) ? 1 : 0;
    default:
      return 1;
  }
}

void FXKTallowinWizard::enterExplorePage(int32_t number) {
  switch (number) {
    case 24:
      updateArchiveNext();
      break;
    case 25:
      if (explorePasswordField != nullptr) {
        const ArchiveHolder* holder = holderOf(state);
        if (explorePasswordAccepted && holder != nullptr && !holder->passwordPending) {
          explorePasswordField->disable();
        } else {
          // The field is the page's default widget: it takes the focus when shown.
          explorePasswordField->enable();
        }
      }
      break;
    case 26:
      // Makes fillLetterCombo forget its last partition, so that selecting the same one again
      // rebuilds the box with the present letters.
      letterComboPartition_ = -1;
      refreshLetterAssignments(this);
      break;
    case 27:
    case 29:
      if (nextButton() != nullptr) nextButton()->setText(toFXString(messageString(1460)));
      break;
    default:
      break;
  }
}

void FXKTallowinWizard::backFromExplorePage(int32_t, int32_t target) {
  if (target == 24) {
    closeArchive();
    // Kept, the flag would let mountArchivePartitions hand the old password over for the next
    // archive.
    explorePasswordAccepted = false;
  }
}

void FXKTallowinWizard::fillLetterCombo() {
  FXComboBox* combo = comboOf(exploreLetterCombo);
  PartitionSelectionItem chosen;
  if (combo == nullptr || exploreItems == nullptr || !exploreItems->get(0, chosen)) return;
  // The box already belongs to this partition, so repeated updates from the view do not rebuild
  // it.
  if (chosen.objectNumber == letterComboPartition_ && combo->getNumItems() > 0) return;
  letterComboPartition_ = chosen.objectNumber;
  // Command 43 below puts back what is saved here, so no return may come between them.
  engineCommand(44, 103);
  engineCommand(44, 36);
  engineCommand(36, static_cast<uintptr_t>(chosen.objectNumber));
  const auto own = static_cast<uint32_t>(engineQuery(47));
  engineCommand(43, 103);
  int selected = 0;
  // With A, C and E in use (mask 21) and E: as the partition's own letter (16), the box starts "Do
  // not mount", "D:", "E:" and `selected` is 2.
  const std::vector<FXWString> choices = letterChoices(usedDriveMask, own, selected);
  combo->clearItems();
  for (const FXWString& choice : choices) combo->appendItem(toFXString(choice));
  combo->setCurrentItem(selected);
  exploreLetterIndex = selected;
  refreshLetterAssignments(this);
}

void FXKTallowinWizard::updateExplorePage(FXObject* sender, int32_t current) {
  switch (current) {
    case 24:
      updateArchiveNext();
      break;
    case 26: {
      FXKDriveStructView* view = viewOf(exploreView);
      const bool selection = view != nullptr && view->hasSelection();
      if (exploreLetterCombo != nullptr) {
        if (selection) {
          exploreLetterCombo->enable();
        } else {
          exploreLetterCombo->disable();
        }
      }
      // The two masks are equal when no partition has a letter, and there is then nothing to
      // attach. With system drives A and C (mask 5), giving D: makes 13 and enables the button.
      setEnabled(nextButton(), usedDriveMask != GetLogicalDrives());
      if (selection && sender != nullptr && sender == view) fillLetterCombo();
      break;
    }
    case 28: {
      auto* list = dismountSelector != nullptr ? dynamic_cast<FXKDismountList*>(dismountSelector->widget) : nullptr;
      // The search starts before the first entry; an answer of -1 means that no drive is selected.
      setEnabled(nextButton(), list != nullptr && list->getNextSelectedItem(-1) != -1);
      break;
    }
    default:
      break;
  }
}

long FXKTallowinWizard::changeExplorePage(FXObject* sender, int32_t current) {
  if (current != 26) return 1;
  FXKDriveStructView* view = viewOf(exploreView);
  if (view == nullptr || !view->hasSelection()) return 1;
  FXComboBox* combo = comboOf(exploreLetterCombo);
  if (combo == nullptr || sender != combo || combo->getCurrentItem() < 0) return 0;
  PartitionSelectionItem chosen;
  if (exploreItems == nullptr || !exploreItems->get(0, chosen)) return 1;
  engineCommand(44, 103);
  engineCommand(44, 36);
  engineCommand(36, static_cast<uintptr_t>(chosen.objectNumber));
  const uint32_t mask = comboEntryMask(combo, combo->getCurrentItem());
  // Compared while the chosen partition is still current in the engine, because query 47 answers
  // for that one.
  const bool changed = mask != static_cast<uint32_t>(engineQuery(47));
  if (changed) engineCommand(47, mask);
  engineCommand(43, 103);
  // Recounts usedDriveMask after the options are back, so the letter just given up is offered
  // again and the next button follows the change.
  if (changed) refreshLetterAssignments(this);
  return 1;
}
