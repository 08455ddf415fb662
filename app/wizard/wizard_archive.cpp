// wizard_archive.cpp --- the wizard's open archive: choosing, opening, closing
#include "app/wizard/archive_holder.h"
#include "app/wizard/tallowin_wizard.h"
#include "engine/command/session.h"
#include "ui/dialogs/message_box.h"
#include "ui/files/file_browser.h"

// Opens the browser's current file as the wizard's archive and shares it through
// state.archiveHolder, which owns the holder until closeArchive deletes it. openArchive reuses a
// holder that is already there and otherwise calls checkArchiveFile, which needs an empty slot
// because it overwrites the pointer. A failed open empties the slot again and tells the user.
bool FXKTallowinWizard::checkArchiveFile() {
  FXKFileBrowserItem* item = archiveBrowser ? archiveBrowser->getCurrentItem() : nullptr;
  if (item == nullptr) return false;
  auto* holder = new ArchiveHolder(application());
  state.archiveHolder = holder;
  if (holder->open(item->getDirectory(), item->name)) return true;
  delete holder;
  state.archiveHolder = nullptr;
  showMessage(this, MSG_ERROR, archiveOpenFailureText(item->getPath(), item->exists()));
  return false;
}

bool FXKTallowinWizard::closeArchive() {
  if (state.archiveHolder != nullptr) {
    state.archiveHolder->close();
    delete state.archiveHolder;
    state.archiveHolder = nullptr;
  }
  return true;
}

bool FXKTallowinWizard::openArchive() {
  if (state.archiveHolder != nullptr) {
    engineCommand(27, 0);
    engineCommand(5, 0);
    return true;
  }
  return checkArchiveFile();
}

bool FXKTallowinWizard::clearDiskSelection() {
  engineCommand(6, 0);
  return true;
}
