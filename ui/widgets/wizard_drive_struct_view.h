// wizard_drive_struct_view.h --- FXKWizardDriveStructView: the drive-structure view on a wizard page
//
// The item's widget options are the view's first option word; the selection
// list belongs to the wizard. The page never changes the item's value:
// entering the page or showing the value only rereads the colours.
#pragma once

#include "ui/widgets/drive_struct_view.h"
#include "ui/wizard/wizard_item.h"

class FXKWizardDriveStructView : public FXKWizardItem {
 public:
  FXKWizardDriveStructView(PartitionSelectionList* selection, FX::FXuint options);

  void createWidget(FX::FXComposite* parent, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override { return false; }
  void writeValue() override;
  void onEnter() override;
  void onWidgetsGone() override { view_ = nullptr; }

  FX::FXuint options2 = 0;
  PartitionSelectionList* selection;
  PartitionSelectionItem current;
  bool replaceLast = true;

 private:
  FXKDriveStructView* view_ = nullptr;
};
