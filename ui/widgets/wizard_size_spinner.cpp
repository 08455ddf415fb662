// wizard_size_spinner.cpp --- FXKWizardSizeSpinner
#include "ui/widgets/wizard_size_spinner.h"

#include "library/fxwstring.h"
#include "ui/widgets/size_spinner.h"

using namespace FX;

// Ties a size spinner to a caller's 64-bit variable. The variable is loaded once, when the widget
// is made; after that readValue() copies from spinner to variable, and writeValue() only refreshes
// the text from the spinner's own value.
FXKWizardSizeSpinner::FXKWizardSizeSpinner(int64_t* variable, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, variable, WizardBinding::Int64) {}

FXKSizeSpinner* FXKWizardSizeSpinner::spinner() const { return dynamic_cast<FXKSizeSpinner*>(widget); }

void FXKWizardSizeSpinner::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* made = new FXKSizeSpinner(composite, 10, target, selector, options, 0, 0, 0, 0, 2, 2, 2, 2);
  widget = made;
  // Storing skips the clamp, so a variable outside the range is kept as it is, and the target
  // already gets SEL_CHANGED here.
  if (variable() != nullptr) made->storeValue(*variable());
}

bool FXKWizardSizeSpinner::readValue() {
  FXKSizeSpinner* shown = spinner();
  if (shown == nullptr) return false;
  const int64_t value = shown->getRawValue();
  if (variable() != nullptr && value != *variable()) {
    *variable() = value;
    return true;
  }
  shown->update();
  return false;
}

void FXKWizardSizeSpinner::writeValue() {
  if (FXKSizeSpinner* shown = spinner()) shown->update();
}
