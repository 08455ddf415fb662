// wizard_finish.cpp --- Proceed: the chosen action, then the finish dialog and the restart question
#include "app/explore/image_explorer.h"
#include "app/texts/markup_literal.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_finish.h"
#include "engine/command/labels.h"
#include "engine/command/session.h"
#include "host/restart.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "library/string_number.h"
#include "ui/dialogs/finish_dialog.h"
#include "ui/dialogs/message_box.h"
#include "ui/widgets/engine_position.h"
#include "ui/widgets/partition_texts.h"

using namespace FX;

FinishTexts finishTexts(int32_t action) {
  switch (action) {
    case kActionCreate: return {211, 212};
    case kActionRestore: return {215, 216};
    case kActionExplore: return {213, 214};
    default: return {217, 218};
  }
}

FXWString partitionReportName(uint32_t partitionNumber) {
  const EnginePosition keep({35, 30, 27});
  engineCommand(36, partitionNumber);
  const uint32_t disk = static_cast<uint32_t>(engineQuery(31));
  const uint32_t number = static_cast<uint32_t>(engineQuery(29));
  const uint8_t letter = static_cast<uint8_t>(engineQuery(39));
  const uint8_t kind = static_cast<uint8_t>(engineQuery(62));
  FXWString what;
  if (isHardDiskLetter(letter)) what.append(static_cast<char16_t>(letter)).append(FXWString(u": "));
  const FXWString label = volumeTextToString(nullptr, kind);
  if (!label.isEmpty()) what.append(markupLiteral(label)).append(u' ');
  what.append(FXWString(fileSystemName(kind, 0)));
  FXWString text;
  formatMessage3(text, FXWString(messageText(1520)), FXFormattable(uintToString(disk)),
                 FXFormattable(uintToString(number)), FXFormattable(what));
  return text;
}

FXWString withSectorModeNote(const FXWString& report, const std::vector<FXWString>& partitions) {
  if (partitions.empty()) return report;
  FXWString names;
  for (const FXWString& name : partitions) {
    if (!names.isEmpty()) names.append(u'\n');
    names.append(name);
  }
  FXWString note;
  formatMessage2(note, FXWString(messageText(1521)), FXFormattable(names), FXFormattable());
  // The note belongs to the report's account, before its closing line.
  const int32_t closing = report.lastIndexOf(FXWString(u"\n\n"));
  FXWString text(report);
  if (closing < 0) {
    text.append(note);
  } else {
    text.insert(closing, note);
  }
  return text;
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
  app_->sectorModePartitions.clear();
  // Only the job's own answers count: not those of the reading before it.
  app_->sectorsSkipped = false;
  const bool succeeded = runFinishAction();
  hide();
  // A cancelled request for the next volume has ended the action without a
  // report; it is no success either.
  const bool failed = !succeeded || app_->mediaRequestCancelled;
  if (action == kActionCreate || action == kActionRestore) {
    app_->lastOperationFailed = failed;
    app_->lastOperationSkippedSectors = app_->sectorsSkipped;
  }
  if (failed) return;
  state.finished = 1;
  const FinishTexts texts = finishTexts(action);
  const FXWString report = withSectorModeNote(FXWString(messageText(texts.text)), app_->sectorModePartitions);
  auto* dialog = new FXKFinishDialog(this, FXWString(messageText(texts.title)), report);
  dialog->setBannerColor(getPageColor());
  // The report is laid out at the wizard's size: unsized, the text would
  // make the dialog as wide as its longest paragraph.
  dialog->resize(getWidth(), getHeight());
  dialog->execute(PLACEMENT_SCREEN);
  delete dialog;
  if (engineQuery(196) != 0 && showMessage(this, MSG_CONFIRMATION, FXWString(messageText(914))) == mb::kYes)
    rebootSystem();
}
