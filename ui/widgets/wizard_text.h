// wizard_text.h --- FXKWizardText: a multi-line text on a wizard page, bound to a string
#pragma once

#include "library/fxwstring.h"
#include "ui/wizard/wizard_item.h"

class FXKWizardText : public FXKWizardItem {
 public:
  // With a frame bit in `options` the text sits in a line frame that takes
  // the item's layout; with TEXT_READONLY it never becomes editable.
  FXKWizardText(FXWString* variable, FX::FXuint options);

  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override;
  void writeValue() override;
  // Editable unless the options say read-only; disabling makes it read-only.
  void enable() override;
  void disable() override;
  FXWString* variable() const { return static_cast<FXWString*>(binding); }
};
