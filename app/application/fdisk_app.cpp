// fdisk_app.cpp --- FXKFdiskApp: disk-I/O hooks, the failing-sector question
//
// Notes: the forwarders run on whatever thread the engine runs on; the
// message box hands itself to the GUI thread when asked from a worker.
#include "app/application/fdisk_app.h"

#include <utility>

#include "engine/disk/computer.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "library/string_number.h"
#include "ui/dialogs/button_dialog.h"
#include "ui/dialogs/message_box.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

// Passes the engine's disk-I/O errors, drive-in-use questions and lock progress to whichever
// application currentApp names. Installing saves the three hooks and the previous application, and
// restoring puts them back, so nested applications have to be restored in reverse order. The
// forwarders call virtual methods, which lets a derived application replace the plain questions
// given here. A failing sector is put to the user as a message box whose button becomes an answer
// code, and a choice to ignore is remembered in sectorsSkipped.
FXKFdiskApp* currentApp = nullptr;

namespace {

uint8_t forwardError(uint32_t device, uint8_t operation, uint32_t sector) {
  // With no application to ask, the failing access is aborted rather than retried or skipped.
  return currentApp != nullptr ? currentApp->showEngineMessage(device, operation, sector) : kDiskIoAbort;
}

uint8_t forwardQuestion(uint32_t partition, bool dismount, const uint8_t* files, uint32_t size) {
  // 1 gives up on the volume, the same answer as Cancel.
  return currentApp != nullptr ? currentApp->askDriveInUse(partition, dismount, files, size) : 1;
}

void forwardProgress(uint32_t partition, uint32_t done, uint32_t total) {
  if (currentApp != nullptr) currentApp->onLockPartition(partition, done, total);
}

// The number of the hard disk with the engine's device number; 0 when none.
uint32_t hardDiskNumber(uint32_t deviceNumber) {
  // The engine's device number and the disk number shown to the user differ, so the disk has to be
  // looked up first.
  volcore::stddisk* disk = volcore::findDiskByNumber(deviceNumber);
  return disk != nullptr ? disk->diskIndex() : 0;
}

}  // namespace

FXWString diskErrorQuestionText(uint8_t operation, uint32_t sector, uint32_t diskNumber) {
  FXWString pattern;
  // For sector 1234 on disk 1, reading and writing fill {0} with 1234 and {1} with 1; verifying
  // fills {0} with 1 and {1} with 1234.
  FXWString first = uintToString(sector), second = uintToString(diskNumber);
  switch (operation) {
    case 2:
      pattern = FXWString(messageText(399));
      break;
    case 3:
      pattern = FXWString(messageText(401));
      break;
    case 4:
      // "on the hard disk {0} in the sector {1}": the places swap.
      pattern = FXWString(messageText(400));
      std::swap(first, second);
      break;
    default:
      break;
  }
  FXWString text;
  formatMessage2(text, pattern, FXFormattable(first), FXFormattable(second));
  return text;
}

uint8_t diskErrorAnswer(FX::FXuint pressed) {
  switch (pressed) {
    case mb::kRetry:
      return kDiskIoRetry;
    case mb::kIgnore:
      return kDiskIoIgnore;
    case mb::kIgnoreAll:
      return kDiskIoIgnoreAll;
    // Cancel and a box closed without a choice both end here, so only an explicit button retries
    // or skips a sector.
    default:
      return kDiskIoAbort;
  }
}

FXKFdiskApp::FXKFdiskApp(const FXWString& name, const FXWString& vendor, const char* classPrefix)
    : FXKorvaneApp(name, vendor, classPrefix) {}

void FXKFdiskApp::installEngineHooks() {
  // The old hooks must be read before the new ones are set, or restoring would put back these
  // forwarders. currentApp is set before the first forwarder goes in, so an early call already
  // finds this application.
  savedErrorHook_ = diskIoGetErrorHook();
  savedQuestionHook_ = diskIoGetQuestionHook();
  savedProgressHook_ = diskIoGetProgressHook();
  previousApp = currentApp;
  currentApp = this;
  diskIoSetErrorHook(forwardError);
  diskIoSetQuestionHook(forwardQuestion);
  diskIoSetProgressHook(forwardProgress);
}

void FXKFdiskApp::restoreEngineHooks() {
  diskIoSetErrorHook(savedErrorHook_);
  diskIoSetQuestionHook(savedQuestionHook_);
  diskIoSetProgressHook(savedProgressHook_);
  currentApp = previousApp;
}

FX::FXWindow* FXKFdiskApp::questionOwner() { return getRootWindow(); }

void FXKFdiskApp::processPendingEvents() {
  // Called from engine callbacks, which may come on a worker; only the GUI thread may run the
  // toolkit's events, and only once the application is initialized.
  if (isInitialized() && isGuiThread()) runWhileEvents();
}

uint8_t FXKFdiskApp::showEngineMessage(uint32_t deviceNumber, uint8_t operation, uint32_t sector) {
  const FXWString text = diskErrorQuestionText(operation, sector, hardDiskNumber(deviceNumber));
  // The box takes the wait cursor off while it is shown.
  const FX::FXuint pressed =
      showMessage(questionOwner(), MSG_ERROR, text, FXWString(), mb::kRetry | mb::kIgnore | mb::kIgnoreAll | mb::kCancel);
  processPendingEvents();
  const uint8_t answer = diskErrorAnswer(pressed);
  // Set but not cleared here, so one ignored sector marks the whole run until the owner of the
  // work resets the flag.
  if (answer == kDiskIoIgnore || answer == kDiskIoIgnoreAll) sectorsSkipped = true;
  return answer;
}

uint8_t FXKFdiskApp::askDriveInUse(uint32_t, bool dismountPossible, const uint8_t*, uint32_t) {
  FXKDialog dialog(questionOwner(), messageText(861));
  auto* text = new FXKTextView(
      &dialog, nullptr, 0, fxOptions(FX::LAYOUT_FILL_X, FX::VSCROLLER_NEVER, FX::HSCROLLER_NEVER, TEXTVIEW_BASECOLOR));
  text->setText(FXWString(messageText(770)));
  // The dismount button is added only when the engine says dismounting is possible, so answer 6
  // cannot come back otherwise.
  dialog.addButtons(dlg::kRetryDefault | dlg::kCancel | (dismountPossible ? dlg::kDismount : 0), true);
  const FX::FXuint result = dialog.execute(FX::PLACEMENT_SCREEN);
  if (result == dlg::kResultRetry) return 5;
  if (result == dlg::kResultDismount) return 6;
  return 1;
}

// Shows nothing itself but keeps open windows repainting while the engine waits for a lock.
void FXKFdiskApp::onLockPartition(uint32_t, uint32_t, uint32_t) { processPendingEvents(); }
