// wizard_edit_items.h --- page items that show and change the engine's open partition edit
//
// The widgets read their values from the engine and send changes to it
// themselves; the items only tell them when to read again.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_engine_items.h"

class FXKPartitionSizer;
class FXKSpinnerDA;

// A number of the edit: shown by an engine query, changed by an engine command.
class FXKWizardDANumber : public FXKWizardDAItem {
 public:
  FXKWizardDANumber(uint8_t commandCode, uint8_t queryCode, const FXWString& label, FX::FXuint options,
                    FX::FXint columns);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { spinner_ = nullptr; }
  void writeValue() override;
  FXKSpinnerDA* spinner() const { return spinner_; }

  FX::FXint columns;
  uint8_t commandCode;
  uint8_t queryCode;

 protected:
  FXKSpinnerDA* spinner_ = nullptr;
};

// The free space before the edited partition.
class FXKWizardDAFreeBefore : public FXKWizardDANumber {
 public:
  FXKWizardDAFreeBefore(const FXWString& label, FX::FXuint options);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

// The free space after the edited partition. The spinner is always 10
// columns wide, whatever columns the item is given.
class FXKWizardDAFreeAfter : public FXKWizardDANumber {
 public:
  FXKWizardDAFreeAfter(const FXWString& label, FX::FXuint options, FX::FXint columns);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

// The edited partition dragged into place inside its free region.
class FXKWizardPartitionSizer : public FXKWizardDAItem {
 public:
  explicit FXKWizardPartitionSizer(FX::FXuint options);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { sizer_ = nullptr; }
  void writeValue() override;
  FXKPartitionSizer* sizer() const { return sizer_; }

 private:
  FXKPartitionSizer* sizer_ = nullptr;
};
