// wizard_item.cpp --- label frame, enabling and the group variable of a leaf item
#include "ui/wizard/wizard_item.h"

#include "library/fxwstring_fox.h"

using namespace FX;

FXKWizardItem::FXKWizardItem(int32_t id, const FXWString& label, const FXWString& description, FXuint options,
                             void* binding, WizardBinding bindingType)
    : id(id), label(label), description(description), options(options), binding(binding), bindingType(bindingType) {}

// A horizontal frame places its children in the order they are made, so the label has to be
// created here, before createWidget adds the widget.
FXComposite* FXKWizardItem::createFrame(FXComposite* parent) {
  if (label.isEmpty()) return parent;
  auto* frame = new FXHorizontalFrame(parent, frameLayout, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  new FXLabel(frame, toFXString(label), nullptr, JUSTIFY_LEFT, 0, 0, 0, 0, 2, 2, 2, 2);
  return frame;
}

void FXKWizardItem::enable() {
  if (widget != nullptr && !widget->isEnabled()) widget->enable();
}

void FXKWizardItem::disable() {
  if (widget != nullptr && widget->isEnabled()) widget->disable();
}

// A variable of the item's own is kept. The kind is tested because the binding is untyped: an
// unbound text item given an int pointer would later use it as an FXWString.
void FXKWizardItem::adoptGroupVariable(int32_t* variable) {
  if (binding == nullptr && bindingType == WizardBinding::Int32) binding = variable;
}
