// wizard_item.h --- FXKWizardItem: a leaf of a wizard page's item tree
//
// An item is no widget: it builds its widgets when its page is built and is
// bound to a variable of the wizard, so the value chosen on a page outlives
// the page's widgets. readValue copies the widget's value into the variable
// and says whether it changed; writeValue shows the variable in the widget.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/toolkit/fx_options.h"

class FXKWizardContainer;

// What an item's bound variable is. A child without a variable of its own
// takes its choose group's int variable only when it binds an int itself.
enum class WizardBinding : uint8_t { None, Int32, Int64, Text, Color, Record };

class FXKWizardItem {
 public:
  FXKWizardItem(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                void* binding, WizardBinding bindingType);
  virtual ~FXKWizardItem() = default;
  FXKWizardItem(const FXKWizardItem&) = delete;
  FXKWizardItem& operator=(const FXKWizardItem&) = delete;

  // The composite the widget goes in: the parent itself without a label,
  // else a frame with the label left of the widget.
  virtual FX::FXComposite* createFrame(FX::FXComposite* parent);
  virtual void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) = 0;
  // The page's widgets are about to be destroyed.
  virtual void onWidgetsGone() {}
  virtual bool readValue() { return false; }
  virtual void writeValue() {}
  virtual void onEnter() { writeValue(); }
  virtual void enable();
  virtual void disable();
  virtual FXWString getDescription() const { return description; }

  // The container this child stands for, when it is one.
  virtual FXKWizardContainer* nested() const { return nullptr; }

  // The widget becomes the dialog's initial widget.
  void setDefault(bool on = true) { isDefault = on; }
  // Takes `variable` when the item has none and binds an int.
  void adoptGroupVariable(int32_t* variable);

  int32_t id;
  FXWString label;
  FXWString description;
  FX::FXWindow* widget = nullptr;
  FX::FXuint options;
  void* binding;
  WizardBinding bindingType;
  // Layout of the label frame.
  FX::FXuint frameLayout = fxOptions(FX::PACK_UNIFORM_HEIGHT, FX::LAYOUT_FILL_X, FX::LAYOUT_CENTER_X);
  bool isDefault = false;
  FXKWizardItem* next = nullptr;
};
