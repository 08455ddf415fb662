// radio_button.cpp --- FXKRadioButton
//
// Notes: a wrapped label only turns blanks into line breaks, so the label
// keeps its length and the hot key's offset into it stays right. The room
// is known only once the parent is laid out: a change of lines then asks
// for another layout, which gives the parent the height of the new lines.
#include "ui/look/radio_button.h"

using namespace FX;

FXDEFMAP(FXKRadioButton) FXKRadioButtonMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKRadioButton::onBoxPaint),
    FXMAPFUNC(SEL_ENTER, 0, FXKRadioButton::onBoxEnter),
    FXMAPFUNC(SEL_LEAVE, 0, FXKRadioButton::onBoxLeave),
};
FXIMPLEMENT(FXKRadioButton, FXRadioButton, FXKRadioButtonMap, ARRAYNUMBER(FXKRadioButtonMap))

FXKRadioButton::FXKRadioButton(FXComposite* parent, const FXString& text, FXObject* target, FXSelector selector,
                               FXuint options, FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt,
                               FXint pb)
    : FXKBoxLabelOf(parent, text, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

void FXKRadioButton::setWrapping(bool on) {
  if (on == wrapping_) return;
  if (!on && label == shown_) label = whole_;
  wrapping_ = on;
  whole_ = shown_ = label;
  recalc();
}

bool FXKRadioButton::wrap() {
  if (!wrapping_) return false;
  if (label != shown_) whole_ = label;  // a new text was set
  FXString text = whole_;
  auto* packer = dynamic_cast<FXPacker*>(getParent());
  if (packer != nullptr && packer->getWidth() > 1 && !text.empty()) {
    const FXint room = packer->getWidth() - packer->getPadLeft() - packer->getPadRight() -
                       2 * packer->getBorderWidth() - padleft - padright - 2 * border - boxSize() - 4;
    // Greedy: each line takes as many words as fit; a word longer than the
    // room stays whole on its own line.
    FXint lineStart = 0, lastBlank = -1;
    for (FXint i = 0; i <= text.length(); ++i) {
      const bool end = i == text.length();
      if (!end && text[i] != ' ' && text[i] != '\n') continue;
      if (font->getTextWidth(&text[lineStart], i - lineStart) > room && lastBlank > lineStart) {
        text[lastBlank] = '\n';
        lineStart = lastBlank + 1;
      }
      if (end) break;
      if (text[i] == '\n') {
        lineStart = i + 1;
        lastBlank = -1;
      } else {
        lastBlank = i;
      }
    }
  }
  shown_ = text;
  if (text == label) return false;
  label = text;
  return true;
}

FXint FXKRadioButton::getDefaultWidth() {
  if (wrap()) recalc();
  return FXKBoxLabelOf::getDefaultWidth();
}

FXint FXKRadioButton::getDefaultHeight() {
  if (wrap()) recalc();
  return FXKBoxLabelOf::getDefaultHeight();
}
