// wizard_finish.cpp --- Proceed: the chosen action, then the finish dialog and the restart question
#include "app/explore/image_explorer.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_finish.h"
#include "engine/command/session.h"
#include "host/restart.h"
#include "library/message_catalog.h"
#include "ui/dialogs/finish_dialog.h"
#include "ui/dialogs/message_box.h"

using namespace FX;

FinishTexts finishTexts(int32_t action) {
  switch (action) {
    case kActionCreate: return {211, 212};
    case kActionRestore: return {215, 216};
    case kActionExplore: return {213, 214};
    default: return {217, 218};
  }
}

bool FXKTallowinWizard::runFinishAction() {
  switch (action) {
    case kActionCreate:
    case kActionRestore:
      return startOperations() == 0;
    case kActionExplore:
      return mountArchivePartitions(this);
    default:
      return unplugDrives(this);
  }
}

void FXKTallowinWizard::onFinish() {
  if (nextButton() != nullptr) nextButton()->disable();
  if (backButton() != nullptr) backButton()->disable();
  if (cancelButton() != nullptr) cancelButton()->disable();
  const bool succeeded = runFinishAction();
  hide();
  // A cancelled request for the next volume has ended the action without a
  // report; it is no success either.
  if (!succeeded || app_->mediaRequestCancelled) return;
  state.finished = 1;
  const FinishTexts texts = finishTexts(action);
  auto* dialog = new FXKFinishDialog(this, FXWString(messageText(texts.title)), FXWString(messageText(texts.text)));
  dialog->setBannerColor(getPageColor());
  // The report is laid out at the wizard's size: unsized, the text would
  // make the dialog as wide as its longest paragraph.
  dialog->resize(getWidth(), getHeight());
  dialog->execute(PLACEMENT_SCREEN);
  delete dialog;
  if (engineQuery(196) != 0 && showMessage(this, MSG_CONFIRMATION, FXWString(messageText(914))) == mb::kYes)
    rebootSystem();
}
