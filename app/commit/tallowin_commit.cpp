// tallowin_commit.cpp --- TallowinApp's side of the commit: the writer, the dialog, the recording time, the rescue restart
#include "app/commit/da_pending_dialog.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "backup/archive/builder.h"
#include "bootloader/rescue_boot.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "host/restart.h"
#include "library/message_catalog.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/files/file_browser.h"
#include "ui/files/select_drive_browser.h"

using namespace FX;

namespace {

// The recorder's speed value times the expected duration in milliseconds.
constexpr uint32_t kRecordingScale = 91796875;
// "No" is the default button of the network-drive question.
constexpr FXuint kYesNoDefaultNo = 0x1000000C;

}  // namespace

void TallowinApp::commitOperations() {
  if (wizard == nullptr || wizard->action != kActionCreate) {
    FXKDaApp::commitOperations();
    return;
  }
  // The engine destroys the writer whatever the outcome: the wizard forgets it.
  volcore::BackupImageBuilderImp* writer = wizard->archiveWriter;
  wizard->archiveWriter = nullptr;
  resultCode = 0;
  engineCommand(77, reinterpret_cast<uintptr_t>(writer));
  const uintptr_t status = engineQuery(volcore::kQueryStatus);
  // A failure the engine did not report (no writer, a refused start) must
  // not look like a success.
  if (status != volcore::kStatusOk && resultCode == 0 && !mediaRequestCancelled) {
    uint32_t code = static_cast<uint32_t>(engineQuery(volcore::kQueryLastErrorCode));
    if (code == 0) code = static_cast<uint32_t>(status);
    const auto* text = reinterpret_cast<const char*>(engineQuery(volcore::kQueryLastErrorText));
    reportOperationError(0, 0, false, code, text, false);
  }
}

FXKDaPendingDialog* TallowinApp::createPendingDialog() {
  auto* dialog = new FXKDaPendingDialog(getRootWindow(), messageString(1345),
                                        DECOR_TITLE | DECOR_MINIMIZE | DECOR_CLOSE | DECOR_BORDER | DECOR_STRETCHABLE,
                                        0, 0, 0, 0, 10, 10, 10, 10, 4, 4);
  if (wizard != nullptr) dialog->setBannerColor(wizard->getPageColor());
  return dialog;
}

uint32_t TallowinApp::getRecordingRate() {
  if (wizard == nullptr || wizard->archiveLocation == 0 || !wizard->mediaBrowser) return 0;
  auto* entry = dynamic_cast<FXKSelectDriveItem*>(wizard->mediaBrowser->getCurrentItem());
  if (entry == nullptr || entry->type != ENTRY_RECORDER || entry->recorderValue == 0) return 0;
  return kRecordingScale / entry->recorderValue;
}

void TallowinApp::pauseCommitClock() {
  FXKDaPendingDialog* dialog = pendingDialog;
  if (dialog == nullptr) return;
  dialog->pauseTimer();
  hideCancelQuestion();
}

void TallowinApp::resumeCommitClock() {
  if (pendingDialog != nullptr) pendingDialog->resumeTimer();
}

uint8_t TallowinApp::rebootToRescue() {
  if (processingDialog != nullptr) processingDialog->hide();
  FXKFileBrowserItem* archive =
      wizard != nullptr && wizard->archiveBrowser ? wizard->archiveBrowser->getCurrentItem() : nullptr;
  rio_dir* folder = archive != nullptr ? archive->getDirectory() : nullptr;
  if (folder != nullptr && folder->volume_kind() == ENTRY_NETWORK &&
      showMessage(wizard, MSG_CONFIRMATION, messageString(1223), FXWString(), kYesNoDefaultNo) != mb::kYes)
    return 1;
  rescue_boot_installer record;
  init_rescue_boot_installer(record);
  record.work_directory.clear();
  record.kernel_name = u"kernel.dat";
  record.ramdisk_name = u"ramdisk.dat";
  record.extra_files.clear();
  record.mouse = 0;
  if (install_rescue_boot(record) == 0) {
    // The question comes from the commit's worker, and the wizard's Proceed
    // is still below it on the GUI thread's stack: the wizard is hidden
    // (which ends the program's loop) and freed when the program ends.
    if (wizard != nullptr) callOnGuiThread([this] { wizard->hide(); });
    rebootSystem();
  } else {
    showMessage(wizard, MSG_ERROR, messageString(389));
  }
  return 1;
}
