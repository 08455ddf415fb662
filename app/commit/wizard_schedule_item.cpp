// wizard_schedule_item.cpp --- the schedule text, collected on entering the page
#include "app/commit/wizard_schedule_item.h"

#include "app/commit/operation_summary.h"
#include "ui/text/text_view.h"

using namespace FX;

namespace {
constexpr FXuint kLayoutHints = LAYOUT_SIDE_RIGHT | LAYOUT_FIX_X | LAYOUT_FIX_Y | LAYOUT_FIX_WIDTH |
                                LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_Y;
}  // namespace

FXKWizardDASchedule::FXKWizardDASchedule(int32_t word, FXuint options, uint8_t listMode)
    : FXKWizardDAItem(-1, FXWString(), FXWString(), options, nullptr, WizardBinding::None),
      word(word),
      listMode(listMode) {}

void FXKWizardDASchedule::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  FXComposite* parent = composite;
  if (options & (FRAME_SUNKEN | FRAME_RAISED)) {
    // The frame draws the line; unlike the plain text item the view keeps
    // the options it was given.
    parent = new FXVerticalFrame(composite, (options & kLayoutHints) | FRAME_LINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  view_ = new FXKTextView(parent, nullptr, 0, options);
  widget = view_;
}

void FXKWizardDASchedule::onEnter() {
  if (view_ == nullptr) return;
  FXApp* app = view_->getApp();
  app->beginWaitCursor();
  collectPendingOperations(0, listMode != 0);
  FXWString text;
  for (OperationSummary* entry = pendingOperationList.first; entry != nullptr; entry = entry->next) {
    text += entry->text;
    text += u'\n';
  }
  view_->setText(text);
  clearOperationSummaryList(pendingOperationList);
  app->endWaitCursor();
}
