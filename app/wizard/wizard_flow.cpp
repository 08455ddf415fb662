// wizard_flow.cpp --- the imaging wizard's page flow: next page, leaving, entering, going back, quitting
//
// Notes: every refusal keeps the current page and leaves the engine as the
// check left it, so the user can correct the input and press Next again.
#include <fx.h>
#include <FXPNGIcon.h>

#include <algorithm>

#include "app/wizard/archive_settings.h"
#include "app/wizard/open_disks.h"
#include "app/texts/password_text.h"
#include "app/application/shell_command.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_pictures.h"
#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "app/texts/markup_literal.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/message_box.h"
#include "ui/files/file_browser.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/partition_selection.h"
#include "ui/widgets/wizard_drive_struct_view.h"
#include "ui/wizard/wizard_item.h"

using namespace FX;

namespace {

// Steers the wizard from page to page: it finds the next page, checks the one being left, prepares
// the one to come and keeps Next in step with the input. graphFacts feeds the page graph;
// onPageLeave runs checks first and preparations second, stopping at the first that refuses;
// onPageEnter then sets up fields and buttons. Restore and explore pages are passed to helpers of
// their own at each of these stages. Settings are stored only when onPageLeave reaches its end.
constexpr FXint kAboutIconSize = 24;
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kBuild = 37;
constexpr FXuint kRegisteredSign = 1;
constexpr FXuint kVersionShown = 2;

}  // namespace

// The plain values are copied now, while the callbacks do their work only when called;
// openArchive, for one, can open a file and show an error. They capture this, so the facts must
// not outlive the wizard.
PageGraphFacts FXKTallowinWizard::graphFacts() {
  PageGraphFacts facts;
  facts.startedByCommand = state.startedByCommand != 0;
  facts.action = action;
  facts.archiveLocation = archiveLocation;
  facts.anotherSelectionChoice = anotherSelectionChoice;
  facts.installComplete = [] { return isInstallComplete(true); };
  facts.openArchive = [this] { return openArchive(); };
  facts.afterRestoreSource = [this] { return afterRestoreSource(); };
  facts.afterRestoreTarget = [this] { return afterRestoreTarget(); };
  facts.restoreItemKind = [this] { return restoreItemKind(); };
  facts.needsLetterPage = [this] { return restoreNeedsLetterPage(); };
  return facts;
}

int32_t FXKTallowinWizard::getNextPage(int32_t current) { return nextWizardPage(current, graphFacts()); }

// Returns 0 to keep the page and 1 to go on; other results of the restore and explore helpers are
// passed through unchanged.
int32_t FXKTallowinWizard::onPageLeave(int32_t target) {
  const int32_t left = currentPage();
  // Checks of the page being left.
  if (left == 2 && imagedItems != nullptr) {
    PartitionSelectionItem item;
    bool damaged = false;
    for (int i = 0; i < imagedItems->getCount(); ++i)
      if (imagedItems->get(i, item) && item.hasError) damaged = true;
    // Only No keeps the page; closing the box goes on.
    if (damaged && showMessage(this, MSG_CONFIRMATION, messageString(1437)) == mb::kNo) return 0;
  }
  if (left == 4 && !acceptArchiveFile()) return 0;
  // The name is checked only when the chosen medium is a recorder; for other drives it passes here
  // unchecked.
  if (left == 6 && mediaBrowser && mediaBrowser->getCurrentItem() != nullptr &&
      mediaBrowser->getCurrentItem()->type == ENTRY_RECORDER && !cdNameValid(&removableFileName)) {
    FXWString text;
    formatMessage2(text, messageString(393), FXFormattable(markupLiteral(removableFileName)), FXFormattable());
    showMessage(this, MSG_ERROR, text);
    return 0;
  }
  // An empty password skips the comparison, whatever the confirmation holds.
  if (left == 9 && !password.isEmpty() && password != passwordConfirm) {
    showMessage(this, MSG_ERROR, messageString(410));
    if (auto* field = dynamic_cast<FXTextField*>(passwordConfirmField->widget)) {
      field->selectAll();
      field->setFocus();
    }
    return 0;
  }
  // Either end of the move is enough: from 1 to 12 matches by its target, from 22 to 24 by the
  // page left. A result of zero or less ends the move here, a positive one goes on to the checks
  // below.
  if ((left >= 12 && left <= 22) || (target >= 12 && target <= 23)) {
    const int32_t restoreResult = leaveRestorePage(left, target);
    if (restoreResult <= 0) return restoreResult;
  }
  if (const int32_t checked = leaveExplorePage(left, target); checked != 1) return checked;
  // Preparation of the page about to be entered.
  bool final = false;
  // When final is set, the helper's answer stands even if it is 1, and the steps below are
  // skipped, saveArchiveSettings among them.
  if (const int32_t prepared = prepareExplorePage(left, target, final); prepared != 1 || final) return prepared;
  // The selection is cleared only once the disks are open. A wizard started by a command skips
  // both steps.
  if (target == 2 && !state.startedByCommand) {
    if (!openDisks(this)) return 0;
    clearDiskSelection();
  }
  if (target == 4) proposeArchiveFile();
  if (target == 11 && !prepareCreateReadyPage()) return 0;
  // Reached only when nothing above has refused, so a rejected name is never stored.
  saveArchiveSettings(left);
  return 1;
}

void FXKTallowinWizard::proposeArchiveFile() {
  if (!archiveBrowser) return;
  archiveBrowser->setDriveMask(DRIVES_FIXED | DRIVES_NETWORK);
  FXKFileBrowserItem* item = archiveBrowser->getCurrentItem();
  if (item != nullptr && item->isFile() && !item->name.isEmpty()) return;
  // An existing folder or drive gives way to the first free default name; a
  // name that does not exist yet is the user's and stays.
  const FXWString stem(messageText(277));
  const FXWString extension = FXWString(u".").append(FXWString(messageText(29)));
  // The first try is the bare stem, the next ones append 1, 2 and so on, until the browser's item
  // does not exist yet. A null item counts as taken and leads to the next number; without a
  // current folder the search gives up.
  for (int n = 0; item == nullptr || item->exists(); ++n) {
    rio_dir* folder = archiveBrowser->getDirectory(false);
    if (folder == nullptr) return;
    FXWString name(stem);
    if (n > 0) name.append(FXWString::fromUtf8(std::to_string(n)));
    name.append(extension);
    FXKFileBrowserItem candidate(folder, name);
    item = archiveBrowser->setCurrentItem(&candidate, true);
  }
}

// Lets the engine find the partition that holds the archive's path, then looks for it among the
// chosen items. No path, or partition 0, counts as no match.
bool FXKTallowinWizard::archiveOnImagedPartition() {
  if (!archiveBrowser || imagedItems == nullptr) return false;
  const FXWString path = archiveBrowser->getCurrentPath();
  if (path.isEmpty()) return false;
  // Finding the partition moves the engine's selection: it is put back.
  engineCommand(44, 103);
  engineCommand(44, 36);
  engineCommand(42, reinterpret_cast<uintptr_t>(path.text()));
  const int partition = static_cast<int>(engineQuery(36));
  const int disk = static_cast<int>(engineQuery(30));
  // Both answers are read before this command, because they describe the selection made for the
  // path and not the one put back.
  engineCommand(43, 103);
  if (partition == 0) return false;
  PartitionSelectionItem item;
  for (int i = 0; i < imagedItems->getCount(); ++i) {
    if (!imagedItems->get(i, item)) continue;
    // A whole disk matches by disk number, a partition by its object number: for an archive on
    // object 5 of disk 2, an entry for disk 2 matches and so does one for object 5.
    if (item.isDisk ? item.disk == disk : item.objectNumber == partition) return true;
  }
  return false;
}

// The order matters: the extension is added first, so that the partition check and the save
// confirmation both see the final name. The choice is remembered only after both have passed.
bool FXKTallowinWizard::acceptArchiveFile() {
  if (!archiveBrowser) return false;
  FXKFileBrowserItem* item = archiveBrowser->getCurrentItem();
  // An existing file without an extension is completed too, and may then name a different file.
  // Existing folders and drives are left as they are.
  if (item != nullptr && !item->name.isEmpty() && (!item->exists() || item->isFile()) &&
      item->getExtension().isEmpty()) {
    FXWString name(item->name);
    name.append(u'.').append(FXWString(messageText(29)));
    FXKFileBrowserItem completed(item->parentDir.get(), name);
    archiveBrowser->setCurrentItem(&completed, true);
  }
  // An archive on a partition being imaged is lost with that partition.
  if (archiveOnImagedPartition() && showMessage(this, MSG_CONFIRMATION, messageString(1436)) != mb::kYes) return false;
  if (!archiveBrowser->confirmSaveTarget(this)) return false;
  archiveBrowser->rememberCurrent();
  return true;
}

void FXKTallowinWizard::onPageEnter(int32_t number) {
  enterExplorePage(number);
  switch (number) {
    case 1:
      if (exploreRadio != nullptr) {
        if (state.explorerReady) {
          exploreRadio->enable();
        } else {
          exploreRadio->disable();
        }
      }
      break;
    case 2:
      // The path's first character, its drive letter, picks the partition, so the path must not be
      // empty.
      if (state.startedByCommand && !startArchivePath.isEmpty() && imagingView != nullptr) {
        if (auto* view = dynamic_cast<FXKDriveStructView*>(imagingView->widget))
          view->selectPartition(startArchivePath.charAt(0));
      }
      break;
    case 4:
      updateArchiveNext();
      break;
    case 5:
      updateMediaNext();
      break;
    case 7:
      enterCompressionPage();
      break;
    case 9:
      // Wiped on every entry, so coming back to this page means typing the password again.
      wipeText(password);
      wipeText(passwordConfirm);
      break;
    case 12:
    case 14:
    case 16:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
      enterRestorePage(number);
      break;
    case 11:
      if (nextButton() != nullptr) nextButton()->setText(toFXString(messageString(1460)));
      break;
    case 30:
      // No way forward or back from here; confirmQuit lets this page close without a question.
      if (nextButton() != nullptr) nextButton()->disable();
      if (backButton() != nullptr) backButton()->disable();
      break;
    default:
      break;
  }
}

void FXKTallowinWizard::onPageShown(int32_t number) { showRestorePage(number); }

bool FXKTallowinWizard::onPageBack(int32_t target) {
  // The page being left is still the current one.
  if (currentPage() == 11) forgetImageCreation();
  backRestorePage(currentPage(), target);
  backFromExplorePage(currentPage(), target);
  return true;
}

// Only an empty name holds Next back on page 6; whether a recorder accepts the name is left to
// onPageLeave.
long FXKTallowinWizard::onUpdPageControl(FXObject* sender, int32_t current, void*) {
  updateRestorePage(current);
  updateExplorePage(sender, current);
  if (current == 2 && nextButton() != nullptr) {
    if (imagingChosen()) {
      nextButton()->enable();
    } else {
      nextButton()->disable();
    }
  }
  if (current == 8) updateSplitPage();
  if (current == 6 && nextButton() != nullptr) {
    if (removableFileName.isEmpty()) {
      nextButton()->disable();
    } else {
      nextButton()->enable();
    }
  }
  return 1;
}

// True only when something was cut, which tells the caller to rewrite its field. A text of exactly
// kCommentsLimit characters passes untouched; one more loses its last character.
bool cutComments(FXWString& text) {
  if (text.length() <= kCommentsLimit) return false;
  text.truncate(kCommentsLimit);
  return true;
}

long FXKTallowinWizard::onChgPageControl(FXObject* sender, int32_t current, void*) {
  if (current == 9) limitPasswordFields();
  if (current == 26) return changeExplorePage(sender, current);
  if (current == 10 && commentsField != nullptr) {
    auto* field = dynamic_cast<FXText*>(commentsField->widget);
    if (field != nullptr) {
      FXWString text = fromFXString(field->getText());
      if (cutComments(text)) {
        // The text is put back where the user was.
        const FXint cursor = field->getCursorPos();
        const FXint x = field->getXPosition(), y = field->getYPosition();
        comments = text;
        field->setText(toFXString(comments));
        // The old cursor may lie beyond the shortened text, so it is held to the new length: at 5
        // past the limit it lands at the end.
        field->setCursorPos(std::min(cursor, field->getLength()));
        field->setPosition(x, y);
      }
    }
  }
  return 1;
}

// Stores only the values of the page just left; pages not listed here write nothing.
void FXKTallowinWizard::saveArchiveSettings(int32_t pageLeft) {
  FXKRegistry& store = app_->settings();
  switch (pageLeft) {
    case 6:
      store.writeStringEntry("SETTINGS", "RemovableFile", removableFileName.toUtf8().c_str());
      break;
    case 7:
      writeSettingNumber(store, "Compression", compressionLevel);
      break;
    case 8:
      writeSettingNumber(store, "SplitType", splitType);
      writeSettingNumber(store, "SplitSize", splitSize);
      break;
    default:
      break;
  }
}

// True means the wizard may close. quitAsked_ covers the time the question is open: a second
// request then gets false and leaves the first question to decide. On page -1, on page 30 and
// after a finished action nothing is asked.
bool FXKTallowinWizard::confirmQuit() {
  if (quitAsked_) return false;
  const int32_t page = currentPage();
  if (page == -1 || page == 30 || state.finished) return true;
  quitAsked_ = true;
  const FXuint answer = showMessage(this, MSG_CONFIRMATION, messageString(1107), messageString(1108));
  quitAsked_ = false;
  return answer == mb::kYes;
}

void FXKTallowinWizard::onAbout() {
  // A second call does nothing until showAboutBox has returned.
  if (aboutShown_) return;
  aboutShown_ = true;
  FXPNGIcon icon(getApp(), _loadres_ABOUT_IMAGE.data, 0, IMAGE_KEEP);
  // Scaled before create, so that the image is made on the display at its final size; without
  // image data there is nothing to scale.
  if (_loadres_ABOUT_IMAGE.data != nullptr) icon.scale(kAboutIconSize, kAboutIconSize);
  icon.create();
  const FXWString product = messageString(1027);
  showAboutBox(this, product.text(), kRegisteredSign | kVersionShown, kVersionMajor, kVersionMinor, kBuild, &icon);
  aboutShown_ = false;
}

