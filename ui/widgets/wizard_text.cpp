// wizard_text.cpp --- FXKWizardText
#include "ui/widgets/wizard_text.h"

#include "library/fxwstring_fox.h"

using namespace FX;

namespace {

// Binds a multi-line FXText to a string variable of the wizard: createWidget makes the text,
// readValue copies what was typed into the variable, and writeValue shows the variable again. The
// value methods cast the widget first and do nothing when widget or variable is missing, so they
// can run before the page is built.
constexpr FXuint kFrameBits = FRAME_SUNKEN | FRAME_RAISED;
constexpr FXuint kLayoutHints = LAYOUT_SIDE_RIGHT | LAYOUT_SIDE_BOTTOM | LAYOUT_FIX_X | LAYOUT_FIX_Y |
                                LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_Y |
                                LAYOUT_CENTER_X | LAYOUT_CENTER_Y;

}  // namespace

FXKWizardText::FXKWizardText(FXWString* variable, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, variable, WizardBinding::Text) {}

void FXKWizardText::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  FXComposite* parent = composite;
  FXuint textOptions = options;
  if (options & kFrameBits) {
    parent = new FXVerticalFrame(composite, (options & kLayoutHints) | FRAME_LINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The frame has taken the layout hints already, so the text drops them and simply fills the
    // frame; left in, they would act a second time inside it.
    textOptions = (options & ~(kFrameBits | FRAME_THICK | kLayoutHints)) | LAYOUT_FILL_X | LAYOUT_FILL_Y;
  }
  widget = new FXText(parent, target, selector, textOptions);
}

bool FXKWizardText::readValue() {
  auto* text = dynamic_cast<FXText*>(widget);
  if (text == nullptr || variable() == nullptr) return false;
  const FXWString typed = fromFXString(text->getText());
  // Unchanged text answers false, so the page sends no command and refreshes nothing.
  if (typed == *variable()) return false;
  *variable() = typed;
  return true;
}

void FXKWizardText::writeValue() {
  auto* text = dynamic_cast<FXText*>(widget);
  if (text != nullptr && variable() != nullptr) text->setText(toFXString(*variable()));
}

void FXKWizardText::enable() {
  auto* text = dynamic_cast<FXText*>(widget);
  if (text != nullptr && (options & TEXT_READONLY) == 0) text->setEditable(TRUE);
}

void FXKWizardText::disable() {
  if (auto* text = dynamic_cast<FXText*>(widget)) text->setEditable(FALSE);
}
