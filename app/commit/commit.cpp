// commit.cpp --- FXKDaApp's commit: the engine's work on a worker thread behind the pending dialog
//
// Notes:
// - The GUI thread runs a loop modal for the pending dialog until the
//   worker says it is done through the application's GUI signal; the done
//   flag is atomic, and the worker is joined before anything it wrote is
//   read.
// - The worker changes the dialog only through its setters, which hand the
//   change to the GUI thread; questions it asks go through the message
//   box's hand-over, served by the same loop.
// - The dialog of a finished commit is deleted: a pending dialog means a
//   commit is running, for the media questions as for the hooks.
#include <thread>

#include "app/application/da_app.h"
#include "app/commit/da_pending_dialog.h"
#include "app/commit/operation_summary.h"
#include "engine/base/error.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "library/message_catalog.h"

using namespace FX;

namespace {

// Engine step code of the last, uncancellable step (writing the recorder's session).
constexpr uint8_t kStepRecording = 76;
constexpr uint8_t kStepAllDone = 217;
constexpr uint32_t kCancelledByUser = 23;
constexpr uint32_t kNoDialog = 2;

}  // namespace

FXKDaPendingDialog* FXKDaApp::createPendingDialog() {
  return new FXKDaPendingDialog(getRootWindow(), FXWString(messageText(1345)), DECOR_TITLE | DECOR_BORDER, 0, 0, 0, 0,
                                10, 10, 10, 10, 4, 4);
}

void FXKDaApp::commitOperations() {
  volcore::engineRunQueued();
  // An apply that stopped as cancelled with nothing reported (the user gave
  // up a write to sectors another program holds) is no success.
  if (resultCode == 0 && engineQuery(volcore::kQueryStatus) == volcore::kStatusFailed &&
      engineQuery(volcore::kQueryLastErrorCode) == volcore::ErrCanceled.code)
    resultCode = kCancelledByUser;
}

void FXKDaApp::hideCancelQuestion() {
  if (pendingDialog == nullptr) return;
  callOnGuiThread([this] { pendingDialog->hideQuestion(); });
}

uint32_t FXKDaApp::commitPendingOperations(bool create) {
  collectPendingOperations(0, create);
  pendingDialog = createPendingDialog();
  if (pendingDialog == nullptr) {
    if (!create) clearOperationSummaryList(pendingOperationList);
    return kNoDialog;
  }
  pendingDialog->create();
  FXKDaPendingDialog* dialog = pendingDialog;
  dialog->setText(FXWString(messageText(create ? 957 : 956)));
  dialog->show(PLACEMENT_SCREEN);
  const bool waitCursor = dialog->cancelButton() == nullptr;
  if (waitCursor) beginWaitCursor();
  resultCode = 0;
  doneFlag = 0;
  commitSignal_ = std::make_unique<FXGUISignal>(this, this, ID_COMMIT_DONE);
  std::thread worker([this] {
    commitOperations();
    doneFlag = 1;
    commitSignal_->signal();
  });
  // Other windows take no input while the commit runs; the dialog's own
  // questions, which it owns, do.
  if (doneFlag == 0) runModalFor(dialog);
  worker.join();
  commitSignal_.reset();
  closeProcessingDialog();
  if (waitCursor) endWaitCursor();
  dialog->hideQuestion();
  dialog->hide();
  const bool cancelled = dialog->cancelRequested();
  pendingDialog = nullptr;
  dialog->destroy();
  delete dialog;
  if (cancelled && resultCode == 0) resultCode = kCancelledByUser;
  if (!create) clearOperationSummaryList(pendingOperationList);
  return resultCode;
}

long FXKDaApp::onCommitDone(FXObject*, FXSelector, void*) {
  if (doneFlag != 0 && pendingDialog != nullptr) stopModal(pendingDialog);
  return 1;
}

void FXKDaApp::onNextOperation(uint8_t operation) {
  FXKDaPendingDialog* dialog = pendingDialog;
  if (dialog == nullptr || operation == kStepAllDone) return;
  stepSummaryForward();
  dialog->setText(summaryCurrent != nullptr ? summaryCurrent->text : FXWString());
  dialog->setTotalRange(summaryTotalWeight);
  dialog->setTotalProgress(summaryWeightBefore);
  if (operation == kStepRecording) {
    disableCancel();
  } else {
    dialog->showCheckingPanel();
  }
}

void FXKDaApp::onProgress(uint32_t done, uint32_t total) {
  FXKDaPendingDialog* dialog = pendingDialog;
  if (dialog == nullptr) return;
  dialog->showProgressPanel();
  dialog->setProgressRange(total);
  dialog->setProgress(done);
  const uint64_t weight = summaryCurrent != nullptr ? summaryCurrent->weight : 0;
  const uint64_t gained = total != 0 ? static_cast<uint64_t>(done) * weight / total : 0;
  dialog->setTotalProgress(summaryWeightBefore + static_cast<uint32_t>(gained));
}

void FXKDaApp::disableCancel() {
  FXKDaPendingDialog* dialog = pendingDialog;
  if (dialog == nullptr) return;
  callOnGuiThread([this, dialog] {
    if (!dialog->shown()) return;
    dialog->showProgressPanel();
    if (engineQuery(84) != 0) dialog->setText(FXWString(messageText(1039)));
    const uint32_t rate = getRecordingRate();
    if (rate > 0) {
      dialog->setProgressRange(rate);
      dialog->setProgress(0);
      dialog->handle(this, FXSEL(SEL_COMMAND, FXKDaPendingDialog::ID_START_TIMER), nullptr);
    }
    if (dialog->cancelButton() != nullptr) dialog->cancelButton()->disable();
  });
}
