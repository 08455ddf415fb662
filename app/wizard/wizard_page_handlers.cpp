// wizard_page_handlers.cpp --- the wizard's own messages: header texts of the
// restore destination page, and the browsers' changes that move Next
#include "app/restore/restore_selection.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_browser_next.h"
#include "library/message_catalog.h"
#include "ui/files/file_browser.h"

using namespace FX;

// Answers the wizard's own messages. The title and subtitle handlers write a header text into the
// string behind data, chosen by whether the restore source is a whole disk. The browsers' change
// handlers lead to updateArchiveNext and updateMediaNext, which enable or disable Next and also
// run when pages 4 and 5 are entered.
FXWString restoreTargetTitle(bool wholeDisk) { return FXWString(messageText(wholeDisk ? 1219 : 1222)); }

FXWString restoreTargetSubtitle(bool wholeDisk) { return FXWString(messageText(wholeDisk ? 1217 : 1220)); }

// Without a restore object the answer is false, which gives messages 1222 and 1220.
bool FXKTallowinWizard::restoreSourceIsDisk() { return restore != nullptr && restore->lastSourceIsDisk(); }

long FXKTallowinWizard::onCmdPageTitle(FXObject*, FXSelector, void* data) {
  if (data != nullptr) *static_cast<FXWString*>(data) = restoreTargetTitle(restoreSourceIsDisk());
  return 1;
}

long FXKTallowinWizard::onCmdPageSubtitle(FXObject*, FXSelector, void* data) {
  if (data != nullptr) *static_cast<FXWString*>(data) = restoreTargetSubtitle(restoreSourceIsDisk());
  return 1;
}

void FXKTallowinWizard::updateArchiveNext() {
  if (nextButton() == nullptr || !archiveBrowser) return;
  switch (archiveBrowserNext(currentPage(), archiveBrowser->getCurrentItem())) {
    case WizardNext::On:
      nextButton()->enable();
      break;
    case WizardNext::Off:
      nextButton()->disable();
      break;
    case WizardNext::Unchanged:
      break;
  }
}

void FXKTallowinWizard::updateMediaNext() {
  if (nextButton() == nullptr) return;
  if (mediaBrowser && mediaBrowser->getCurrentItem() != nullptr) {
    nextButton()->enable();
  } else {
    nextButton()->disable();
  }
}

long FXKTallowinWizard::onMediaChanged(FXObject*, FXSelector, void*) {
  // updateMediaNext does not look at the page, so it is checked here.
  if (currentPage() == 5) updateMediaNext();
  return 0;
}

long FXKTallowinWizard::onArchiveChanged(FXObject*, FXSelector, void*) {
  // No page check is needed: outside pages 4, 12 and 24 archiveBrowserNext answers Unchanged.
  updateArchiveNext();
  return 0;
}
