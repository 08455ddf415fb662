// wizard_size_spinner.h --- FXKWizardSizeSpinner: a size entry on a wizard page, bound to a 64-bit byte count
#pragma once

#include <cstdint>

#include "ui/wizard/wizard_item.h"

class FXKSizeSpinner;

class FXKWizardSizeSpinner : public FXKWizardItem {
 public:
  FXKWizardSizeSpinner(int64_t* variable, FX::FXuint options);

  // The spinner starts at the variable's value.
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  // The spinner's value into the variable when they differ; otherwise the
  // spinner only refreshes its text.
  bool readValue() override;
  void writeValue() override;
  int64_t* variable() const { return static_cast<int64_t*>(binding); }
  FXKSizeSpinner* spinner() const;
};
