// da_app.cpp --- FXKDaApp: engine hooks, progress texts, the processing window, error records
#include "app/application/da_app.h"

#include "app/texts/engine_errors.h"
#include "app/application/user_operation.h"
#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "app/commit/da_pending_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/widgets/engine_position.h"

// Puts the running application behind seven engine hooks: plain forwarders find it through
// currentApp and call the matching virtual method. Progress of analysing and locking meets in
// showPartitionProgress, which writes to the commit's dialog while that is on screen and otherwise
// to a small processing window made on first use. A failure report is kept in failureFlag,
// resultCode and failureText, where the next one replaces it. User operations are looked up by
// number or key before they are confirmed, fetched or deleted. The engine session starts in
// create, after the toolkit's own creation, and ends in destroy.
FXDEFMAP(FXKDaApp) FXKDaAppMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, FXKDaApp::ID_OPEN_FILES, FXKDaApp::showOpenFilesDialog),
    FXMAPFUNC(FX::SEL_IO_READ, FXKDaApp::ID_COMMIT_DONE, FXKDaApp::onCommitDone),
};
FXIMPLEMENT(FXKDaApp, FXKorvaneApp, FXKDaAppMap, ARRAYNUMBER(FXKDaAppMap))

namespace {

// currentApp may be an FXKFdiskApp that is not an FXKDaApp. The cast then gives null, as it does
// with no application at all, so each forwarder has to test the result.
FXKDaApp* hookTarget() { return dynamic_cast<FXKDaApp*>(currentApp); }

void forwardProgress(uint32_t item, bool flag, uint32_t done, uint32_t total) {
  if (FXKDaApp* app = hookTarget()) app->onAnalyzePartition(item, flag, done, total);
}
void forwardNotify(uint8_t operation) {
  if (FXKDaApp* app = hookTarget()) app->onNextOperation(operation);
}
void forwardReport(uint32_t item, uint32_t object, bool flag, uint8_t code, const char* text, bool ask) {
  if (FXKDaApp* app = hookTarget()) app->reportOperationError(item, object, flag, code, text, ask);
}
void forwardOverall(uint32_t done, uint32_t total) {
  if (FXKDaApp* app = hookTarget()) app->onProgress(done, total);
}
bool forwardConfirm(uint32_t first, uint32_t second, uint32_t* number) {
  FXKDaApp* app = hookTarget();
  // With no application to ask, the answer is yes; an application that cannot find the operation
  // answers no.
  return app != nullptr ? app->confirmUserOperation(first, second, number) : true;
}
void forwardRelease(uintptr_t key) {
  if (FXKDaApp* app = hookTarget()) app->releaseUserOperation(key);
}
void forwardFetch(uint32_t first, uint32_t* second, uint32_t* third, uintptr_t* number, uintptr_t* value) {
  if (FXKDaApp* app = hookTarget()) app->fetchUserOperation(first, second, third, number, value);
}

constexpr FX::FXint kProcessingWidth = 250;

}  // namespace

uint32_t driveInUseMessage(bool hasLetter, bool dismountPossible, bool canReboot) {
  // Dismounting goes before a restart: a partition with a letter gives 775 here even when
  // canReboot is also true.
  if (dismountPossible) return hasLetter ? 775 : 772;
  if (canReboot) return hasLetter ? 776 : 777;
  return hasLetter ? 774 : 770;
}

FXKDaApp::FXKDaApp(const FXWString& name, const FXWString& vendor, const char* classPrefix)
    : FXKFdiskApp(name, vendor, classPrefix) {}

FXKDaApp::~FXKDaApp() { delete processingDialog; }

void FXKDaApp::create() {
  FXKorvaneApp::create();
  reinitEngine();
}

void FXKDaApp::destroy() {
  FXKorvaneApp::destroy();
  volcore::engineEndSession();
}

void FXKDaApp::reinitEngine() {
  beginWaitCursor();
  volcore::engineStartSession(0);
  endWaitCursor();
  processPendingEvents();
}

void FXKDaApp::installEngineHooks() {
  // The base call comes first because it sets currentApp, which the forwarders need. The old hooks
  // are all read before the first new one is set, so restoreEngineHooks can put back what was
  // found.
  FXKFdiskApp::installEngineHooks();
  savedProgress_ = engineGetProgressHook();
  savedNotify_ = engineGetNotifyHook();
  savedReport_ = engineGetReportHook();
  savedOverall_ = engineGetOverallProgressHook();
  savedConfirm_ = engineGetConfirmHook();
  savedRelease_ = engineGetReleaseHook();
  savedFetch_ = engineGetFetchHook();
  engineSetProgressHook(forwardProgress);
  engineSetNotifyHook(forwardNotify);
  engineSetReportHook(forwardReport);
  engineSetOverallProgressHook(forwardOverall);
  engineSetConfirmHook(forwardConfirm);
  engineSetReleaseHook(forwardRelease);
  engineSetFetchHook(forwardFetch);
}

void FXKDaApp::restoreEngineHooks() {
  engineSetProgressHook(savedProgress_);
  engineSetNotifyHook(savedNotify_);
  engineSetReportHook(savedReport_);
  engineSetOverallProgressHook(savedOverall_);
  engineSetConfirmHook(savedConfirm_);
  engineSetReleaseHook(savedRelease_);
  engineSetFetchHook(savedFetch_);
  // Comes last because it moves currentApp back: by then this object's forwarders have been
  // replaced by the saved hooks.
  FXKFdiskApp::restoreEngineHooks();
}

uint8_t FXKDaApp::showEngineMessage(uint32_t deviceNumber, uint8_t operation, uint32_t sector) {
  hideCancelQuestion();
  bool wasShown = false;
  // Only the GUI thread touches the processing window. For a worker wasShown stays false, so the
  // window is not shown again below either.
  if (processingDialog != nullptr && isGuiThread()) {
    wasShown = processingDialog->shown();
    processingDialog->hide();
  }
  const uint8_t answer = FXKFdiskApp::showEngineMessage(deviceNumber, operation, sector);
  if (wasShown) {
    processingDialog->show(FX::PLACEMENT_SCREEN);
    processPendingEvents();
  }
  return answer;
}

FXWString FXKDaApp::getPartitionDriveLetter(uint32_t partitionNumber, bool withColon) {
  // Asked from the engine's progress, in the middle of the caller's work
  // (an edit placed on a wizard page): the selection must come back whole.
  const EnginePosition keep({35, 30, 27});
  engineCommand(36, partitionNumber);
  const uintptr_t letter = engineQuery(39);
  // A value outside A to Z, such as 0, means no letter, and callers test for the empty text. The
  // destructor of keep restores the selection on this return as well.
  if (letter < 'A' || letter > 'Z') return FXWString();
  FXWString text(static_cast<char16_t>(letter));
  if (withColon) text.append(u':');
  return text;
}

void FXKDaApp::showPartitionProgress(uint32_t messageId, uint32_t partitionNumber, uint32_t done, uint32_t total) {
  if (engineQuery(84) != 0) return;
  FXWString text;
  formatMessage2(text, FXWString(messageText(messageId)), FXFormattable(getPartitionDriveLetter(partitionNumber, true)),
                 FXFormattable(FXWString()));
  // During a commit the pending dialog takes the raw range and position, and it stays open when
  // done reaches total.
  if (pendingDialog != nullptr && pendingDialog->shown()) {
    pendingDialog->setStatusText(text);
    pendingDialog->setProgressRange(total);
    pendingDialog->setProgress(done);
    return;
  }
  // A total of 0 fails this test, so the division never sees it and the window is closed instead.
  // The product is taken in 64 bits because a done of 50,000,000 times 100 no longer fits in 32; 1
  // of 3 gives 33.
  if (done < total) {
    setProcessingProgress(text, static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / total));
    return;
  }
  // Work that reports its end at once may never have made a window, hence the test. Events are
  // handled before closing so that the full bar can still be drawn.
  if (processingDialog != nullptr) processingDialog->setProgress(100);
  processPendingEvents();
  closeProcessingDialog();
}

void FXKDaApp::onLockPartition(uint32_t partitionNumber, uint32_t done, uint32_t total) {
  showPartitionProgress(773, partitionNumber, done, total);
}

void FXKDaApp::onAnalyzePartition(uint32_t partitionNumber, bool, uint32_t done, uint32_t total) {
  showPartitionProgress(5, partitionNumber, done, total);
}

FXKSimpleProgressDialog* FXKDaApp::showProcessingDialog() {
  if (processingDialog == nullptr) {
    processingDialog = new FXKSimpleProgressDialog(questionOwner(), FXWString(messageText(167)),
                                                   FX::DECOR_TITLE | FX::DECOR_BORDER, 0, 0, kProcessingWidth, 0);
    // The toolkit creates windows along with the application; one built later must be created by
    // hand before it can be shown.
    processingDialog->create();
  }
  return processingDialog;
}

void FXKDaApp::setProcessingProgress(const FXWString& label, uint32_t percent) {
  FXKSimpleProgressDialog* dialog = showProcessingDialog();
  dialog->setText(label);
  dialog->setProgress(percent);
  // Showing only a hidden window keeps it from being centred again at every progress step.
  if (!dialog->shown()) dialog->show(FX::PLACEMENT_SCREEN);
  processPendingEvents();
}

void FXKDaApp::closeProcessingDialog() {
  if (processingDialog == nullptr) return;
  processingDialog->hide();
  processingDialog->destroy();
  delete processingDialog;
  // The null pointer makes the next showProcessingDialog build a new window, and lets this method
  // be called again without effect.
  processingDialog = nullptr;
}

void FXKDaApp::recordOperationFailure(bool flag, uint32_t code, const char* englishText) {
  // The engine may report from a worker, which must leave the window alone and only records the
  // failure.
  if (isGuiThread()) closeProcessingDialog();
  failureFlag = flag ? 1 : 0;
  resultCode = code;
  failureText = englishText != nullptr ? FXWString(englishText, static_cast<const char*>(nullptr)) : FXWString();
}

void FXKDaApp::reportOperationError(uint32_t, uint32_t, bool flag, uint32_t code, const char* englishText, bool) {
  recordOperationFailure(flag, code, englishText);
}

bool FXKDaApp::confirmUserOperation(uint32_t first, uint32_t second, uint32_t* number) {
  FXKUserDAOperation* op = number != nullptr ? FXKUserDAOperation::findByNumber(*number) : nullptr;
  // A null number or one that names no operation counts as a refusal.
  return op != nullptr && op->confirm(first, second);
}

void FXKDaApp::releaseUserOperation(uintptr_t key) {
  // An unknown key gives null, and deleting null does nothing.
  delete FXKUserDAOperation::findByKey(static_cast<uint32_t>(key));
}

void FXKDaApp::fetchUserOperation(uint32_t, uint32_t*, uint32_t*, uintptr_t* number, uintptr_t* value) {
  FXKUserDAOperation* op = number != nullptr ? FXKUserDAOperation::findByNumber(static_cast<uint32_t>(*number)) : nullptr;
  // When no operation is found, the caller's value stays as it was.
  if (op != nullptr && value != nullptr) *value = op->fetchValue();
}

FXWString FXKDaApp::engineErrorMessage(uint32_t code, const char* englishText) {
  return engineErrorText(code, englishText);
}

FXWString FXKDaApp::engineStartErrorMessage(uint32_t code) { return engineStartErrorText(code); }
