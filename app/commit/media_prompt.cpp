// media_prompt.cpp --- MediaPrompt: next-volume and media-error questions
//
// Notes: volume files on a fixed disk are created without asking, so the
// only question there is a failure. While a commit runs, the question
// belongs to its pending dialog, and the dialog's clock stands still while
// the user answers: the time spent in the box is not imaging time.
#include "app/commit/media_prompt.h"

#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/dialogs/message_box.h"
#include "app/commit/da_pending_dialog.h"

uint8_t mediaIsRemovable = 1;

namespace {

constexpr uint8_t kStatusDiskFull = 4;
constexpr uint8_t kStatusCannotOpen = 7;

// Messages of the volume layer's status codes 1 to 15.
constexpr uint32_t kStatusMessages[16] = {0,    1422, 1416, 1428, 1415, 1425, 1420, 1418,
                                          1423, 1424, 1414, 1417, 1421, 1413, 1427, 1412};
constexpr uint32_t kUnknownStatusMessage = 1426;

FXWString withVolume(uint32_t id, uint32_t volume) {
  FXWString text;
  formatMessage2(text, messageString(id), FXFormattable(volume), FXFormattable());
  return text;
}

}  // namespace

FXWString mediaStatusText(uint8_t status) {
  if (status == 0) return FXWString();
  return messageString(status < 16 ? kStatusMessages[status] : kUnknownStatusMessage);
}

MediaQuestion mediaQuestion(uint32_t volume, uint8_t status, bool removable, const FXWString& description) {
  MediaQuestion q;
  if (status == 0) {
    q.kind = MSG_INFORMATION;
    q.titleMessage = 859;
    q.text = withVolume(734, volume);
    q.buttons = mb::kOk | mb::kCancel;
    q.goOn = mb::kOk;
    return q;
  }
  q.buttons = mb::kRetry | mb::kCancel;
  q.goOn = mb::kRetry;
  q.kind = MSG_ERROR;
  if (removable && status == kStatusCannotOpen) {
    q.kind = MSG_INFORMATION;
    q.text = withVolume(1419, volume);
  } else if (removable) {
    q.text = description + withVolume(1429, volume);
  } else if (status == kStatusDiskFull) {
    q.text = description + messageString(430);
  } else {
    q.text = description + messageString(431);
  }
  return q;
}

void MediaPrompt::describeMediaStatus(uint8_t status, FXWString& text, bool) { text = mediaStatusText(status); }

FX::FXuint MediaPrompt::ask(FX::FXWindow* owner, const MediaQuestion& question) {
  const FXWString title = question.titleMessage != 0 ? messageString(question.titleMessage) : FXWString();
  return showMessage(owner, question.kind, question.text, title, question.buttons);
}

bool MediaPrompt::askNextVolume(uint32_t volume, uint8_t status) {
  const bool removable = mediaIsRemovable != 0;
  if (!removable && status == 0) return true;
  TallowinApp* app = application;
  FX::FXWindow* owner = nullptr;
  FXKDaPendingDialog* dialog = app != nullptr ? app->pendingDialog : nullptr;
  if (dialog != nullptr) {
    app->pauseCommitClock();
    owner = dialog;
  } else {
    if (app != nullptr && app->wizard != nullptr && app->wizard->getState()->startedByCommand) return false;
    owner = app != nullptr ? app->getRootWindow() : nullptr;
  }
  FXWString description;
  describeMediaStatus(status, description, removable);
  const MediaQuestion question = mediaQuestion(volume, status, removable, description);
  const bool goOn = ask(owner, question) == question.goOn;
  if (app != nullptr) {
    if (!goOn) app->mediaRequestCancelled = 1;
    if (dialog != nullptr) app->resumeCommitClock();
    if (app->isGuiThread()) app->runWhileEvents();
  }
  return goOn;
}
