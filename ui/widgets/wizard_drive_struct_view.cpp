// wizard_drive_struct_view.cpp --- the drive-structure view's page item
#include "ui/widgets/wizard_drive_struct_view.h"

using namespace FX;

// Places a drive-structure view on a wizard page as an item bound to no variable. The view is held
// both as the item's general widget and as a typed pointer, through which entering the page
// recolours it.
FXKWizardDriveStructView::FXKWizardDriveStructView(PartitionSelectionList* selection, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, nullptr, WizardBinding::None), selection(selection) {}

void FXKWizardDriveStructView::createWidget(FXComposite* parent, FXObject* target, FXSelector selector) {
  view_ = new FXKDriveStructView(parent, target, selector, selection, &current, replaceLast, options, options2, 0, 0,
                                 0, 0, 4, 4, 4, 4, 4, 4);
  widget = view_;
}

void FXKWizardDriveStructView::writeValue() {
  // Null until createWidget() has run and again after onWidgetsGone().
  if (view_ != nullptr) view_->refreshColors();
}

void FXKWizardDriveStructView::onEnter() { writeValue(); }
