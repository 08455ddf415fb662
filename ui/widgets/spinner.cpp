// spinner.cpp --- FXKSpinner
//
// Notes:
// - The arrows step by a hundredth of the value; a step past the 64-bit
//   limits saturates before the range clamps it.
// - The look may draw the field frame behind the children; otherwise the
//   packer draws its own frame.
#include "ui/widgets/spinner.h"

#include <algorithm>

#include <fxkeys.h>
#include <unicode/fmtable.h>

#include "library/fxwstring_fox.h"
#include "library/size_format.h"
#include "library/string_number.h"
#include "ui/look/look.h"
#include "ui/widgets/size_text.h"

using namespace FX;

// Keeps one 64-bit value behind a text field and two arrow buttons. Arrow clicks, arrow keys and
// typed text all end in the virtual setValue(), which clamps and passes on to storeValue(), and
// that tells the target. This path leaves the text, the step and the limit flags alone: update()
// derives them from the value, so they are stale until it runs. The arrows poll the limit flags
// through their update messages.
static_assert(((SPIN_CYLINDER_STEP | SPIN_SIZE | SPIN_NO_TEXT | SPIN_NO_ARROWS | SPIN_RANGE) &
               (FRAME_SUNKEN | FRAME_RAISED | FRAME_THICK | PACK_UNIFORM_WIDTH | PACK_UNIFORM_HEIGHT |
                JUSTIFY_LEFT | JUSTIFY_RIGHT | LAYOUT_SIDE_RIGHT | LAYOUT_SIDE_BOTTOM | LAYOUT_FIX_X | LAYOUT_FIX_Y |
                LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_CENTER_X |
                LAYOUT_CENTER_Y)) == 0,
              "the spinner's options must not collide with the packer's");

namespace {

constexpr FXint kArrowWidth = 14;

// A sum can overflow only when both operands have the same sign, so the sign of b tells which
// limit was passed: INT64_MAX + 1 stays INT64_MAX.
int64_t saturatedAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

}  // namespace

FXDEFMAP(FXKSpinner) FXKSpinnerMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKSpinner::onPaint),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKSpinner::onKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, 0, FXKSpinner::onKeyRelease),
    FXMAPFUNC(SEL_FOCUS_SELF, 0, FXKSpinner::onFocusSelf),
    FXMAPFUNC(SEL_COMMAND, FXKSpinner::ID_INCREMENT, FXKSpinner::onCmdIncrement),
    FXMAPFUNC(SEL_COMMAND, FXKSpinner::ID_DECREMENT, FXKSpinner::onCmdDecrement),
    FXMAPFUNC(SEL_UPDATE, FXKSpinner::ID_INCREMENT, FXKSpinner::onUpdIncrement),
    FXMAPFUNC(SEL_UPDATE, FXKSpinner::ID_DECREMENT, FXKSpinner::onUpdDecrement),
    FXMAPFUNC(SEL_COMMAND, FXKSpinner::ID_ENTRY, FXKSpinner::onCmdEntry),
};
FXIMPLEMENT(FXKSpinner, FXPacker, FXKSpinnerMap, ARRAYNUMBER(FXKSpinnerMap))

FXKSpinner::FXKSpinner(FXComposite* parent, FXint columns, FXObject* target, FXSelector selector, FXuint options,
                       FXint x, FXint y, FXint w, FXint h, FXint padLeft, FXint padRight, FXint padTop,
                       FXint padBottom)
    : FXPacker(parent, options, x, y, w, h, 0, 0, 0, 0, 0, 0) {
  // The key, arrow and update handlers test isEnabled(), which depends on this flag.
  flags |= FLAG_ENABLED;
  this->target = target;
  message = selector;
  // The children report to the spinner, not to its target, so their messages arrive through the
  // map above. Only the justification bits are passed on, so the field draws no frame of its own.
  field_ = new FXTextField(this, columns, this, ID_ENTRY, options & (JUSTIFY_LEFT | JUSTIFY_RIGHT), 0, 0, 0, 0,
                           padLeft, padRight, padTop, padBottom);
  up_ = new FXArrowButton(this, this, ID_INCREMENT, ARROW_UP | ARROW_REPEAT | FRAME_THICK | FRAME_RAISED);
  down_ = new FXArrowButton(this, this, ID_DECREMENT, ARROW_DOWN | ARROW_REPEAT | FRAME_THICK | FRAME_RAISED);
  // Hidden children still exist, so enable(), getDefaultHeight() and the key handlers use them
  // without null tests.
  if (options & SPIN_NO_TEXT) field_->hide();
  if (options & SPIN_NO_ARROWS) {
    up_->hide();
    down_->hide();
  }
}

int64_t FXKSpinner::getValue() { return value_; }

void FXKSpinner::setValue(int64_t value) {
  // std::clamp needs a low bound no greater than the high one, so a maximum below the minimum is
  // raised to it: a range of 10 to 5 always stores 10.
  storeValue(std::clamp(value, getMinimum(), std::max(getMinimum(), getMaximum())));
}

void FXKSpinner::storeValue(int64_t value) {
  value_ = value;
  // The pointer is to this call's parameter, so a handler must copy the number before returning.
  // The message goes out even when the value is unchanged.
  if (target != nullptr) target->tryHandle(this, FXSEL(SEL_CHANGED, message), &value);
}

FXWString FXKSpinner::valueToText(int64_t value) {
  if (options & SPIN_SIZE) {
    const double bytes = static_cast<double>(value);
    // Formatting any value, not just the current one, overwrites the kept unit and decimals.
    sizeUnit_ = static_cast<int8_t>(chooseSizeUnit(bytes, kSizeBytes));
    decimals_ = sizeDecimals(bytes, sizeUnit_, 1000);
    return formatSize(bytes, sizeUnit_, decimals_);
  }
  const icu::NumberFormat* format = stringNumberFormat();
  if (format == nullptr) return FXWString();
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(value), text);
  return FXWString(text);
}

int64_t FXKSpinner::textToValue(const FXWString& text) {
  if (options & SPIN_SIZE) return parseSizeText(text, stringNumberFormat());
  return parseWholeNumber(text, stringNumberFormat());
}

void FXKSpinner::update() {
  // Integer division: 250 gives a step of 2, while 99 gives 0 and is raised to 1 so that the
  // arrows still move the value.
  step_ = value_ / 100;
  if (step_ == 0) step_ = 1;
  if ((options & SPIN_NO_ARROWS) == 0) {
    // Inequalities rather than equality, because storeValue() can leave the value outside the
    // range.
    atMinimum_ = value_ <= getMinimum();
    atMaximum_ = value_ >= getMaximum();
  }
  field_->setText(toFXString(valueToText(value_)));
}

// Uses the step of the last update(): from 1000 with step 10, two calls without an update()
// between them give 1010 and 1020.
void FXKSpinner::increment() { setValue(saturatedAdd(getValue(), step_)); }

void FXKSpinner::decrement() { setValue(saturatedAdd(getValue(), -step_)); }

// Each child window has its own enabled state, so the change is passed on to all three.
void FXKSpinner::enable() {
  FXPacker::enable();
  field_->enable();
  up_->enable();
  down_->enable();
}

void FXKSpinner::disable() {
  FXPacker::disable();
  field_->disable();
  up_->disable();
  down_->disable();
}

void FXKSpinner::layout() {
  const FXint b = border;
  // An odd inner height leaves one free row between the arrows, as the lower one is placed from
  // the bottom. Height 25 with border 2 gives half 10: the upper covers rows 2 to 11, the lower
  // starts at 13.
  const FXint half = (height - 2 * b) / 2;
  const bool arrows = (options & SPIN_NO_ARROWS) == 0;
  if (options & SPIN_NO_TEXT) {
    if (arrows) {
      up_->position(b, b, width - 2 * b, half);
      down_->position(b, height - half - b, width - 2 * b, half);
    }
  } else {
    const FXint a = arrows ? kArrowWidth : 0;
    field_->position(b, b, width - a - 2 * b, height - 2 * b);
    if (arrows) {
      up_->position(width - kArrowWidth - b, b, kArrowWidth, half);
      down_->position(width - kArrowWidth - b, height - half - b, kArrowWidth, half);
    }
  }
  flags &= ~FLAG_DIRTY;
}

FXint FXKSpinner::getDefaultWidth() {
  const FXint text = (options & SPIN_NO_TEXT) ? 0 : field_->getDefaultWidth();
  return text + 2 * border + ((options & SPIN_NO_ARROWS) ? 0 : kArrowWidth);
}

// The field sets the height even when it is hidden.
FXint FXKSpinner::getDefaultHeight() { return field_->getDefaultHeight() + 2 * border; }

long FXKSpinner::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    // A frame drawn by the look ends the paint here, since the packer's own paint would cover it.
    if (look->drawFieldFrame(dc, this)) return 1;
  }
  return FXPacker::onPaint(sender, sel, ptr);
}

long FXKSpinner::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  switch (event->code) {
    case KEY_Up:
    case KEY_KP_Up:
      // The arrow's enabled state also gates the key, so a key press stops at the range limit just
      // as a click does.
      if (up_->isEnabled()) increment();
      break;
    case KEY_Down:
    case KEY_KP_Down:
      if (down_->isEnabled()) decrement();
      break;
    default:
      return field_->handle(sender, sel, ptr);
  }
  // Sent even when the arrow was disabled and the value stayed. Here ptr is the key event, not a
  // pointer to the value as with SEL_CHANGED.
  if (target != nullptr) target->tryHandle(this, FXSEL(SEL_COMMAND, message), ptr);
  return 1;
}

long FXKSpinner::onKeyRelease(FXObject* sender, FXSelector sel, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  // Releases of the keys that onKeyPress() consumes are consumed too, so the field gets no release
  // without its press.
  switch (event->code) {
    case KEY_Up:
    case KEY_KP_Up:
    case KEY_Down:
    case KEY_KP_Down:
      return 1;
    default:
      return field_->handle(sender, sel, ptr);
  }
}

long FXKSpinner::onFocusSelf(FXObject* sender, FXSelector sel, void* ptr) { return field_->handle(sender, sel, ptr); }

long FXKSpinner::onCmdIncrement(FXObject*, FXSelector, void*) {
  if (isEnabled() && up_->isEnabled()) increment();
  return 1;
}

long FXKSpinner::onCmdDecrement(FXObject*, FXSelector, void*) {
  if (isEnabled() && down_->isEnabled()) decrement();
  return 1;
}

long FXKSpinner::onUpdIncrement(FXObject* sender, FXSelector, void*) {
  // The sender is the arrow asking for its state, and the answer is a command that enables or
  // disables it.
  sender->handle(this, FXSEL(SEL_COMMAND, isEnabled() && !atMaximum_ ? ID_ENABLE : ID_DISABLE), nullptr);
  return 1;
}

long FXKSpinner::onUpdDecrement(FXObject* sender, FXSelector, void*) {
  sender->handle(this, FXSEL(SEL_COMMAND, isEnabled() && !atMinimum_ ? ID_ENABLE : ID_DISABLE), nullptr);
  return 1;
}

long FXKSpinner::onCmdEntry(FXObject*, FXSelector, void*) {
  // Unreadable text counts as 0, which the clamp raises to a higher minimum, such as 65536 in a
  // size spinner without SPIN_RANGE. The typed text stays until update() rewrites it.
  setValue(textToValue(fromFXString(field_->getText())));
  return 1;
}
