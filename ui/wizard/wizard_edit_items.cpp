// wizard_edit_items.cpp --- the spinners and the sizer of a partition edit on a wizard page
#include "ui/wizard/wizard_edit_items.h"

#include "ui/toolkit/fx_options.h"
#include "ui/widgets/partition_sizer.h"
#include "ui/widgets/spinner_da.h"

using namespace FX;

namespace {
// Width of both free-space spinners; FXKWizardDAFreeBefore also stores it in its columns field.
constexpr FXint kFreeSpinnerColumns = 10;
}  // namespace

// Id -1, a null variable and binding None mean the item holds no wizard value; the two codes,
// handed on to the spinner, are its link to the engine.
FXKWizardDANumber::FXKWizardDANumber(uint8_t commandCode, uint8_t queryCode, const FXWString& label,
                                     FXuint options, FXint columns)
    : FXKWizardDAItem(-1, label, FXWString(), options, nullptr, WizardBinding::None),
      columns(columns),
      commandCode(commandCode),
      queryCode(queryCode) {}

// An override must set both pointers: widget serves the base class, while writeValue goes through
// spinner_ and does nothing if it is null.
void FXKWizardDANumber::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  spinner_ = new FXKSpinnerDA(composite, columns, commandCode, queryCode, target, selector, options, 0, 0, 0, 0, 2,
                              2, 2, 2);
  widget = spinner_;
}

// Passes no value, only asks the spinner to update; spinner_ is null before createWidget and again
// after onWidgetsGone.
void FXKWizardDANumber::writeValue() {
  if (spinner_ != nullptr) spinner_->update();
}

// The codes 0, 0 merely fill the base fields, since the createWidget override passes neither to
// its spinner.
FXKWizardDAFreeBefore::FXKWizardDAFreeBefore(const FXWString& label, FXuint options)
    : FXKWizardDANumber(0, 0, label, options, kFreeSpinnerColumns) {}

void FXKWizardDAFreeBefore::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  spinner_ = new FXKSpinnerDAFreeBefore(composite, kFreeSpinnerColumns, target, selector, options, 0, 0, 0, 0, 2, 2,
                                        2, 2);
  widget = spinner_;
}

FXKWizardDAFreeAfter::FXKWizardDAFreeAfter(const FXWString& label, FXuint options, FXint columns)
    : FXKWizardDANumber(0, 0, label, options, columns) {}

void FXKWizardDAFreeAfter::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  spinner_ = new FXKSpinnerDAFreeAfter(composite, kFreeSpinnerColumns, target, selector, options, 0, 0, 0, 0, 2, 2,
                                       2, 2);
  widget = spinner_;
}

FXKWizardPartitionSizer::FXKWizardPartitionSizer(FXuint options)
    : FXKWizardDAItem(-1, FXWString(), FXWString(), options, nullptr, WizardBinding::None) {}

void FXKWizardPartitionSizer::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  // The frame is a child of composite, which deletes it together with the sizer inside, so no
  // pointer to it is kept.
  auto* frame = new FXHorizontalFrame(composite, fxOptions(PACK_UNIFORM_HEIGHT, FRAME_SUNKEN, LAYOUT_FILL_X), 0, 0, 0,
                                      0, 0, 0, 0, 0, 4, 4);
  sizer_ = new FXKPartitionSizer(frame, target, selector, options, 0, 0, 0, 0, 2, 2, 2, 2);
  widget = sizer_;
}

void FXKWizardPartitionSizer::writeValue() {
  if (sizer_ != nullptr) sizer_->refresh();
}
