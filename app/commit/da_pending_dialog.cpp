// da_pending_dialog.cpp --- FXKDaPendingDialog: cancel question, timed bar, pauses
//
// Notes: the cancel question is shown without a loop of its own: the
// commit's loop runs modally for this dialog, and the question, owned by
// it, takes input there while the worker goes on. An answered question is
// only hidden (the button that answered is still on the stack); it is
// reused for the next Cancel and deleted with the dialog.
#include "app/commit/da_pending_dialog.h"

#include <chrono>

#include "app/application/da_app.h"
#include "app/commit/operation_summary.h"
#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "ui/dialogs/message_box.h"

using namespace FX;

// Runs the commit dialog's two own behaviours: asking before a cancel, and moving the bars by the
// clock. Cancel opens a question whose answer comes back as a message, and a Yes goes on to
// requestCancel. The start message notes the time and the total bar's position; from then on a
// one-second timeout recomputes both bars through timedProgress. Pausing freezes that reckoning
// without stopping the timeout.
FXDEFMAP(FXKDaPendingDialog) FXKDaPendingDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, FXKDaPendingDialog::onCmdCancel),
    FXMAPFUNC(SEL_COMMAND, FXKDaPendingDialog::ID_ANSWER, FXKDaPendingDialog::onCmdAnswer),
    FXMAPFUNC(SEL_COMMAND, FXKDaPendingDialog::ID_START_TIMER, FXKDaPendingDialog::onCmdStartTimer),
    FXMAPFUNC(SEL_TIMEOUT, FXKDaPendingDialog::ID_TIMER, FXKDaPendingDialog::onTimer),
};
FXIMPLEMENT(FXKDaPendingDialog, FXKPendingDialog, FXKDaPendingDialogMap, ARRAYNUMBER(FXKDaPendingDialogMap))

namespace {
constexpr FXuint kTickMs = 1000;
}  // namespace

// With 30000 of 120000 ms gone, base 500 and weight 200, current becomes 30000 and total 550. A
// range of 0 returns false at the first test, so the division never sees it. The product is taken
// in 64 bits, since milliseconds times weight can exceed 32.
bool timedProgress(uint64_t elapsed, uint32_t range, uint32_t base, uint32_t weight, uint32_t& current,
                   uint32_t& total) {
  if (elapsed >= range) return false;
  current = static_cast<uint32_t>(elapsed);
  total = base + static_cast<uint32_t>(elapsed * weight / range);
  return true;
}

FXKDaPendingDialog::FXKDaPendingDialog(FXWindow* owner, const FXWString& title, FXuint options, FXint x, FXint y,
                                       FXint width, FXint height, FXint padLeft, FXint padRight, FXint padTop,
                                       FXint padBottom, FXint hSpacing, FXint vSpacing)
    : FXKPendingDialog(owner, title, options, x, y, width, height, padLeft, padRight, padTop, padBottom, hSpacing,
                       vSpacing) {}

FXKDaPendingDialog::~FXKDaPendingDialog() {
  // A timeout left armed would be delivered to a deleted dialog.
  if (timerArmed_) getApp()->removeTimeout(this, ID_TIMER);
  if (cancelQuestion != nullptr) {
    cancelQuestion->destroy();
    delete cancelQuestion;
  }
}

uint64_t FXKDaPendingDialog::clockMs() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

long FXKDaPendingDialog::onCmdCancel(FXObject*, FXSelector, void*) {
  // A cancel message can arrive without a click on the button, for example from Escape, so the
  // button's state is tested here too.
  if (cancelButton() == nullptr || !cancelButton()->isEnabled()) return 1;
  if (cancelQuestion == nullptr) {
    cancelQuestion = createMessageBox(this, MSG_CONFIRMATION, FXWString(messageText(159)),
                                      FXWString(messageText(160)));
    cancelQuestion->create();
    cancelQuestion->setTarget(this);
    cancelQuestion->setSelector(ID_ANSWER);
  }
  if (!cancelQuestion->shown()) cancelQuestion->show(PLACEMENT_OWNER);
  return 1;
}

long FXKDaPendingDialog::onCmdAnswer(FXObject*, FXSelector, void* data) {
  // The message box passes the pressed button's code as the message data, not as a pointer to it.
  const FXuint pressed = static_cast<FXuint>(reinterpret_cast<FXuval>(data));
  hideQuestion();
  if (pressed == mb::kYes) requestCancel();
  setFocus();
  return 1;
}

void FXKDaPendingDialog::hideQuestion() {
  if (cancelQuestion != nullptr && cancelQuestion->shown()) cancelQuestion->hide();
}

void FXKDaPendingDialog::requestCancel() {
  // The flag goes up first because disableCancel queries it to decide whether to change the
  // dialog's text.
  engineCommand(84, 1);
  if (auto* app = dynamic_cast<FXKDaApp*>(getApp())) app->disableCancel();
  setCancelRequested();
}

long FXKDaPendingDialog::onCmdStartTimer(FXObject*, FXSelector, void*) {
  timerStart_ = clockMs();
  // The timed share is added on top of what the total bar shows at this moment.
  timerBase_ = getTotalProgress();
  getApp()->addTimeout(this, ID_TIMER, kTickMs);
  timerArmed_ = true;
  return 1;
}

long FXKDaPendingDialog::onTimer(FXObject*, FXSelector, void*) {
  if (!paused_) {
    const uint32_t weight = summaryCurrent != nullptr ? summaryCurrent->weight : 0;
    uint32_t current = 0, total = 0;
    if (timedProgress(clockMs() - timerStart_, getProgressRange(), timerBase_, weight, current, total)) {
      setProgress(current);
      setTotalProgress(total);
    }
  }
  // A toolkit timeout fires once, so it is armed again even while paused; otherwise the bar would
  // stay still after the pause.
  getApp()->addTimeout(this, ID_TIMER, kTickMs);
  return 1;
}

void FXKDaPendingDialog::pauseTimer() {
  pauseStart_ = clockMs();
  paused_ = true;
}

void FXKDaPendingDialog::resumeTimer() {
  if (!paused_) return;
  // Moves the start on by the length of the pause: started at 1000, paused at 5000 and resumed at
  // 9000, it becomes 5000, so the elapsed time is still 4000. The paused flag falls afterwards, so
  // that a tick on another thread does not count the pause.
  timerStart_ += clockMs() - pauseStart_;
  paused_ = false;
}
