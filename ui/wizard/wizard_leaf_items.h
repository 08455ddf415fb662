// wizard_leaf_items.h --- the general leaf items of wizard pages
//
// Each item makes one main widget (kept in `widget`) with the page as target
// and its control selector, unless said otherwise, and binds it to a
// variable of the wizard.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_item.h"

class FXKTextView;
class FXKWizardContainer;

// A text field bound to a text. With TEXTFIELD_PASSWD it masks its text.
class FXKWizardTextField : public FXKWizardItem {
 public:
  FXKWizardTextField(FXWString* variable, FX::FXint columns, const FXWString& label, FX::FXuint options);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override;
  void writeValue() override;
  FXWString* variable() const { return static_cast<FXWString*>(binding); }

 private:
  FX::FXint columns_;
};

// Colour value that keeps the toolkit's own colour of a static item.
constexpr FX::FXColor WIZARD_DEFAULT_COLOR = 0x0EFFFFFF;

// A label with text and icon; no target, no variable.
class FXKWizardStatic : public FXKWizardItem {
 public:
  FXKWizardStatic(const FXWString& text, FX::FXIcon* icon, FX::FXuint options,
                  FX::FXColor textColor = WIZARD_DEFAULT_COLOR, FX::FXColor backColor = WIZARD_DEFAULT_COLOR);
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;

 private:
  FXWString text_;
  FX::FXIcon* icon_;
  FX::FXColor textColor_;
  FX::FXColor backColor_;
};

// The description of the chosen child: the child whose id equals the
// variable, looked for in `source` and then in the top-level containers after it.
class FXKWizardDescription : public FXKWizardItem {
 public:
  FXKWizardDescription(FXKWizardContainer* source, int32_t* variable, FX::FXuint options);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void writeValue() override;
  void onWidgetsGone() override { view_ = nullptr; }
  FXKTextView* view() const { return view_; }

 private:
  FXKWizardContainer* source_;
  FXKTextView* view_ = nullptr;
};

// A mark-up text, set once.
class FXKWizardTextView : public FXKWizardItem {
 public:
  FXKWizardTextView(const FXWString& text, FX::FXuint options);
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;

 private:
  FXWString text_;
};

// A widget with an int value, bound to an int.
class FXKWizardIntItem : public FXKWizardItem {
 public:
  FXKWizardIntItem(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                   int32_t* variable);
  bool readValue() override;
  void writeValue() override;
  int32_t* variable() const { return static_cast<int32_t*>(binding); }
};

// A radio button; it usually takes its choose group's variable, which holds
// the id of the checked radio.
class FXKWizardRadio : public FXKWizardIntItem {
 public:
  using FXKWizardIntItem::FXKWizardIntItem;
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override;
  void writeValue() override;
};

// A slider with a tick label per integer of its range.
class FXKWizardSlider : public FXKWizardIntItem {
 public:
  FXKWizardSlider(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                  int32_t* variable, FX::FXint minimum, FX::FXint maximum, FX::FXint increment);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  FX::FXHorizontalFrame* ticks() const { return ticks_; }
  void onWidgetsGone() override { ticks_ = nullptr; }

 private:
  FX::FXint minimum_, maximum_, increment_;
  FX::FXHorizontalFrame* ticks_ = nullptr;
};

// A combo box bound to the index of its entry; the wizard adds the entries.
class FXKWizardComboBox : public FXKWizardItem {
 public:
  FXKWizardComboBox(int32_t* variable, FX::FXint columns, FX::FXint visibleItems, FX::FXuint options);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override;
  void writeValue() override;
  int32_t* variable() const { return static_cast<int32_t*>(binding); }

 private:
  FX::FXint columns_;
  FX::FXint visibleItems_;
};

// A colour well bound to a colour, or without one to the integer entry
// `key` of section "SETTINGS" of the settings store.
class FXKWizardSetColor : public FXKWizardItem {
 public:
  FXKWizardSetColor(FX::FXColor* variable, const FXWString& key, FX::FXColor defaultColor, const FXWString& label,
                    FX::FXuint options);
  FX::FXComposite* createFrame(FX::FXComposite* parent) override;
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override;
  void writeValue() override;
  // The colour the variable or the settings entry holds.
  FX::FXColor storedColor() const;

 private:
  void store(FX::FXColor colour);
  FXWString key_;
  FX::FXColor defaultColor_;
};
