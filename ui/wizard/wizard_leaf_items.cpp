// wizard_leaf_items.cpp --- widgets and value flow of the general leaf items
#include "ui/wizard/wizard_leaf_items.h"

#include "library/fxwstring_fox.h"
#include "library/settings.h"
#include "library/string_number.h"
#include "ui/app/korvane_app.h"
#include "ui/app/ui_texts.h"
#include "ui/look/combo_box.h"
#include "ui/look/radio_button.h"
#include "ui/look/slider.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/toolkit/password_field.h"
#include "ui/wizard/wizard_containers.h"

using namespace FX;

namespace {

constexpr char kSettingsSection[] = "SETTINGS";
// The layout hints of an option word (without docking).
constexpr FXuint kLayoutHints = LAYOUT_SIDE_RIGHT | LAYOUT_FIX_X | LAYOUT_FIX_Y | LAYOUT_FIX_WIDTH |
                                LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_Y;

// Asks the widget for its value by message, so that one function serves sliders, radio buttons and
// other int widgets. A widget that does not answer the message leaves the result at 0.
FXint getIntValue(FXWindow* widget) {
  FXint value = 0;
  widget->handle(nullptr, FXSEL(SEL_COMMAND, FXWindow::ID_GETINTVALUE), &value);
  return value;
}

}  // namespace

// Text field.

FXKWizardTextField::FXKWizardTextField(FXWString* variable, FXint columns, const FXWString& label, FXuint options)
    : FXKWizardItem(-1, label, FXWString(), options, variable, WizardBinding::Text), columns_(columns) {}

void FXKWizardTextField::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  widget = makeTextField(composite, columns_, target, selector, options, 2, 2, 2, 2);
}

// The result is true only when the text differs from the variable, which is compared before it is
// overwritten. An item without a variable, or whose widget is not a text field, reports no change.
bool FXKWizardTextField::readValue() {
  auto* field = dynamic_cast<FXTextField*>(widget);
  if (variable() == nullptr || field == nullptr) return false;
  FXWString text = fromFXString(field->getText());
  if (text == *variable()) return false;
  *variable() = text;
  return true;
}

void FXKWizardTextField::writeValue() {
  auto* field = dynamic_cast<FXTextField*>(widget);
  if (variable() != nullptr && field != nullptr) field->setText(toFXString(*variable()));
}

// Static.

FXKWizardStatic::FXKWizardStatic(const FXWString& text, FXIcon* icon, FXuint options, FXColor textColor,
                                 FXColor backColor)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, nullptr, WizardBinding::None),
      text_(text),
      icon_(icon),
      textColor_(textColor),
      backColor_(backColor) {}

void FXKWizardStatic::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  auto* label = new FXLabel(composite, toFXString(text_), icon_, options, 0, 0, 0, 0, 2, 2, 2, 2);
  // WIZARD_DEFAULT_COLOR is only a marker and must not reach the label; skipping the call keeps
  // the colour the toolkit chose.
  if (textColor_ != WIZARD_DEFAULT_COLOR) label->setTextColor(textColor_);
  if (backColor_ != WIZARD_DEFAULT_COLOR) label->setBackColor(backColor_);
  widget = label;
}

// Description.

FXKWizardDescription::FXKWizardDescription(FXKWizardContainer* source, int32_t* variable, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, variable, WizardBinding::Int32), source_(source) {}

// The group box becomes the widget, while the text view inside is kept apart in view_. writeValue
// uses view_ directly, so onWidgetsGone has to clear it before the next call.
void FXKWizardDescription::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  auto* box = new FXGroupBox(composite, toFXString(uiText(UiText::Description)), options, 0, 0, 0, 0, 4, 0, 0, 0,
                             4, 4);
  view_ = new FXKTextView(box, nullptr, 0,
                          TEXTVIEW_BASECOLOR | TEXTVIEW_JUSTIFY | HSCROLLING_OFF | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // The text takes the dialog's base colour as background, so it reads as part of the page instead
  // of as an input field.
  view_->setBackColor(composite->getApp()->getBaseColor());
  widget = box;
}

// Searches source_ and then the containers linked after it, and stops at the first child with the
// chosen id. With the variable at 3, a source holding ids 1 and 2 is passed over and a following
// container holding 3 supplies the text. When no child matches, the text shown before stays.
void FXKWizardDescription::writeValue() {
  const auto* chosen = static_cast<const int32_t*>(binding);
  if (chosen == nullptr || view_ == nullptr) return;
  for (FXKWizardContainer* container = source_; container != nullptr; container = container->next) {
    if (FXKWizardItem* child = container->findChild(*chosen)) {
      view_->setText(child->getDescription());
      return;
    }
  }
}

// Text view.

FXKWizardTextView::FXKWizardTextView(const FXWString& text, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, nullptr, WizardBinding::None), text_(text) {}

void FXKWizardTextView::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  FXComposite* parent = composite;
  FXuint viewOptions = options;
  // A framed view gets an outer frame that takes over the layout hints, since it is now the outer
  // frame that the page lays out. Without either frame bit the view goes straight into the
  // composite with its options unchanged.
  if (options & (FRAME_SUNKEN | FRAME_RAISED)) {
    // The frame draws a line; the view fills it without a frame of its own.
    parent = new FXVerticalFrame(composite, (options & kLayoutHints) | FRAME_LINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    viewOptions = (options | LAYOUT_FILL_X | LAYOUT_FILL_Y) & ~FXuint(FRAME_SUNKEN);
  }
  auto* view = new FXKTextView(parent, nullptr, 0, viewOptions);
  view->setText(text_);
  widget = view;
}

// Int items.

FXKWizardIntItem::FXKWizardIntItem(int32_t id, const FXWString& label, const FXWString& description,
                                   FXuint options, int32_t* variable)
    : FXKWizardItem(id, label, description, options, variable, WizardBinding::Int32) {}

// Compares before storing, so the page learns of a change only when the widget's value really
// differs from the variable.
bool FXKWizardIntItem::readValue() {
  if (variable() == nullptr || widget == nullptr) return false;
  const FXint value = getIntValue(widget);
  if (value == *variable()) return false;
  *variable() = value;
  return true;
}

void FXKWizardIntItem::writeValue() {
  if (variable() == nullptr || widget == nullptr) return;
  // The message carries a pointer, so a copy is passed and the widget cannot write to the wizard's
  // variable through it.
  FXint value = *variable();
  widget->handle(nullptr, FXSEL(SEL_COMMAND, FXWindow::ID_SETINTVALUE), &value);
}

void FXKWizardRadio::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* radio = new FXKRadioButton(composite, toFXString(label), target, selector, options, 0, 0, 0, 0, 2, 2, 2, 2);
  // A label longer than the page is wide goes on to further lines.
  radio->setWrapping(true);
  widget = radio;
}

// Radios of one group share the variable, so an unchecked one must not write to it. Checked, a
// radio with id 3 reads 1 and stores 1 * 3 = 3; unchecked it reads 0 and returns false, leaving
// the variable to the checked radio.
bool FXKWizardRadio::readValue() {
  if (variable() == nullptr || widget == nullptr) return false;
  const FXint value = getIntValue(widget);
  if (value == 0 || value * id == *variable()) return false;
  *variable() = value * id;
  return true;
}

// Each radio compares the shared variable with its own id and checks or unchecks itself, so ids
// within a group must differ. The inherited version would send the id itself as the button's
// value.
void FXKWizardRadio::writeValue() {
  if (variable() == nullptr || widget == nullptr) return;
  widget->handle(nullptr, FXSEL(SEL_COMMAND, *variable() == id ? FXWindow::ID_CHECK : FXWindow::ID_UNCHECK), nullptr);
}

FXKWizardSlider::FXKWizardSlider(int32_t id, const FXWString& label, const FXWString& description, FXuint options,
                                 int32_t* variable, FXint minimum, FXint maximum, FXint increment)
    : FXKWizardIntItem(id, label, description, options, variable),
      minimum_(minimum),
      maximum_(maximum),
      increment_(increment) {}

void FXKWizardSlider::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* column = new FXVerticalFrame(composite, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  auto* slider = new FXKSlider(column, target, selector, options, 0, 0, 0, 0, 0, 0, 0, 0);
  ticks_ = new FXHorizontalFrame(column, fxOptions(PACK_UNIFORM_HEIGHT, LAYOUT_FILL_X), 0, 0, 0, 0, 2, 2, 0, 20, 4, 4);
  // Both ends of the range are labelled, whatever the increment: 1 to 5 gives five labels. Each
  // label is a widget, so the range should stay small. The equal fill of the labels spreads them
  // over the slider's width.
  for (FXint i = minimum_; i <= maximum_; ++i) {
    new FXLabel(ticks_, toFXString(intToString(i)), nullptr, fxOptions(JUSTIFY_TOP, LAYOUT_FILL_X), 0, 0, 0, 0, 2, 2, 2,
                2);
  }
  slider->setRange(minimum_, maximum_);
  slider->setIncrement(increment_);
  widget = slider;
}

// Combo box.

FXKWizardComboBox::FXKWizardComboBox(int32_t* variable, FXint columns, FXint visibleItems, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, variable, WizardBinding::Int32),
      columns_(columns),
      visibleItems_(visibleItems) {}

void FXKWizardComboBox::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* combo = new FXKComboBox(composite, columns_, target, selector, options, 0, 0, 0, 0, 2, 2, 2, 2);
  combo->setNumVisible(visibleItems_);
  widget = combo;
}

// The index is stored as the combo box reports it, so a box without a current entry puts -1 into
// the variable.
bool FXKWizardComboBox::readValue() {
  auto* combo = dynamic_cast<FXComboBox*>(widget);
  if (variable() == nullptr || combo == nullptr) return false;
  const FXint index = combo->getCurrentItem();
  if (index == *variable()) return false;
  *variable() = index;
  return true;
}

void FXKWizardComboBox::writeValue() {
  auto* combo = dynamic_cast<FXComboBox*>(widget);
  if (variable() == nullptr || combo == nullptr) return;
  const int32_t index = *variable();
  // An index outside the list is ignored: with three entries, a variable of 5 or -1 leaves the
  // current one as it is. The wizard must therefore add the entries before the value is written,
  // or the choice is not shown.
  if (index != combo->getCurrentItem() && index >= 0 && index < combo->getNumItems()) combo->setCurrentItem(index);
}

// Colour.

FXKWizardSetColor::FXKWizardSetColor(FXColor* variable, const FXWString& key, FXColor defaultColor,
                                     const FXWString& label, FXuint options)
    : FXKWizardItem(-1, label, FXWString(), options, variable, WizardBinding::Color),
      key_(key),
      defaultColor_(defaultColor) {}

// Makes the frame even for an empty label and puts no label in it, because createWidget adds its
// own on the other side of the colour well.
FXComposite* FXKWizardSetColor::createFrame(FXComposite* parent) {
  return new FXHorizontalFrame(parent, frameLayout, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
}

void FXKWizardSetColor::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  // The label is packed from the right and fills the spare width, so the well stands left of it
  // although it is made second.
  new FXLabel(composite, toFXString(label), nullptr, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X, LAYOUT_RIGHT), 0, 0, 0, 0,
              2, 2, 2, 2);
  // LAYOUT_FIX_WIDTH makes the width of 20 count; the height of 0 is left to the layout.
  widget = new FXColorWell(composite, 0, target, selector, options | LAYOUT_FIX_WIDTH, 0, 0, 20, 0, 0, 0, 0, 0);
}

// The variable comes first, then the settings entry. With neither variable nor key the colour is
// 0, and without the application object it is the default, which is also passed as the fallback
// for the settings lookup.
FXColor FXKWizardSetColor::storedColor() const {
  if (binding != nullptr) return *static_cast<const FXColor*>(binding);
  if (key_.isEmpty()) return 0;
  FXKorvaneApp* app = FXKorvaneApp::of(FXApp::instance());
  if (app == nullptr) return defaultColor_;
  // The settings hold signed integers, so colours with a high top byte are kept as negative
  // numbers: 0xFF0000FF is written as -16776961, and the cast back restores the same bits.
  return static_cast<FXColor>(app->settings().readIntEntry(kSettingsSection, toFXString(key_).text(),
                                                           static_cast<FXint>(defaultColor_)));
}

// Follows the same order as storedColor, so a colour is read back from where it was put. With a
// variable bound, the settings are not touched; without a key or application object the colour is
// dropped.
void FXKWizardSetColor::store(FXColor colour) {
  if (binding != nullptr) {
    *static_cast<FXColor*>(binding) = colour;
    return;
  }
  FXKorvaneApp* app = FXKorvaneApp::of(FXApp::instance());
  if (key_.isEmpty() || app == nullptr) return;
  app->settings().writeIntEntry(kSettingsSection, toFXString(key_).text(), static_cast<FXint>(colour));
}

// Compares against storedColor, so an untouched well writes no settings entry: the default stays a
// mere fallback until the user picks another colour.
bool FXKWizardSetColor::readValue() {
  auto* well = dynamic_cast<FXColorWell*>(widget);
  if (well == nullptr) return false;
  const FXColor colour = well->getRGBA();
  if (colour == storedColor()) return false;
  store(colour);
  return true;
}

void FXKWizardSetColor::writeValue() {
  auto* well = dynamic_cast<FXColorWell*>(widget);
  if (well == nullptr) return;
  const FXColor colour = storedColor();
  // The whole value is compared, alpha included, and a well that already shows the colour is left
  // alone.
  if (well->getRGBA() != colour) well->setRGBA(colour);
}
