// explore_progress.cpp --- the progress window of attaching and detaching drives
#include "app/explore/explore_progress.h"

#include <fx.h>

#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/dialogs/progress_dialog.h"

// Turns a count of handled drives into the text and percentage of one shared progress window.
// openProgress sets this pointer and closeProgress clears it before the dialog is deleted, so a
// late update finds null.
FXKSimpleProgressDialog* exploreProgressDialog = nullptr;

ExploreProgressStep exploreProgressStep(bool unplugging, uint32_t done, uint32_t total) {
  ExploreProgressStep step;
  // Also taken when `total` is 0, which keeps the division below from dividing by zero.
  if (done >= total) return step;
  formatMessage2(step.text, FXWString(messageText(unplugging ? 945 : 955)), FXFormattable(done + 1),
                 FXFormattable(total));
  // Multiplied in 64 bits so that a large count cannot overflow; 1 of 3 gives 33.
  step.percent = static_cast<uint32_t>(uint64_t{done} * 100 / total);
  step.finished = false;
  return step;
}

void setProgressText(FXKTallowinWizard*, bool unplugging, uint32_t done, uint32_t total) {
  FXKSimpleProgressDialog* dialog = exploreProgressDialog;
  if (dialog == nullptr) return;
  const ExploreProgressStep step = exploreProgressStep(unplugging, done, total);
  if (!step.finished) {
    dialog->setText(step.text);
    dialog->show(FX::PLACEMENT_SCREEN);
  }
  dialog->setProgress(step.percent);
  dialog->getApp()->runWhileEvents();
  if (step.finished) dialog->hide();
}
