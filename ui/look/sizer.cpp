// sizer.cpp --- FXKSizer: split texts and painting
//
// Notes: the toolkit moves the head itself on drags, clicks, keys and the
// wheel, without going through setValue, so the texts follow the head after
// each of those inputs too.
#include "ui/look/sizer.h"

#include <algorithm>

#include "ui/look/sizer_share.h"

using namespace FX;

// Keeps two texts in step with a slider's head and paints them inside the groove, one on each
// side. Value messages go through setValue and user input through onInput; both end in
// updateTexts, which turns the value into a share of the total, refills the texts and repaints
// only when that share changed. Painting uses the stored texts but takes the split itself from the
// head's pixel position.
FXDEFMAP(FXKSizer) FXKSizerMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKSizer::onPaint),
    FXMAPFUNC(SEL_MOTION, 0, FXKSizer::onInput),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXKSizer::onInput),
    FXMAPFUNC(SEL_MIDDLEBUTTONPRESS, 0, FXKSizer::onInput),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKSizer::onInput),
    FXMAPFUNC(SEL_MOUSEWHEEL, 0, FXKSizer::onInput),
    FXMAPFUNC(SEL_TIMEOUT, FXSlider::ID_AUTOSLIDE, FXKSizer::onInput),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETVALUE, FXKSizer::onCmdSetValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETINTVALUE, FXKSizer::onCmdSetIntValue),
};
FXIMPLEMENT(FXKSizer, FXSlider, FXKSizerMap, ARRAYNUMBER(FXKSizerMap))

FXKSizer::FXKSizer() {
  // An instance made by name may come before any application exists; textFont then looks the font
  // up later.
  if (FXApp* app = FXApp::instance()) font_ = app->getNormalFont();
}

FXKSizer::FXKSizer(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x, FXint y,
                   FXint w, FXint h)
    : FXSlider(parent, target, selector, options & ~(SLIDER_VERTICAL | SLIDER_INSIDE_BAR), x, y, w, h),
      font_(getApp()->getNormalFont()) {
  updateTexts(getValue());
}

FXFont* FXKSizer::textFont() const { return font_ != nullptr ? font_ : getApp()->getNormalFont(); }

void FXKSizer::setColors(FXColor left, FXColor right) {
  leftColor_ = left;
  rightColor_ = right;
  update();
}

void FXKSizer::setPatterns(const std::string& left, const std::string& right) {
  leftPattern_ = left;
  rightPattern_ = right;
  // Forgetting the shown share forces a refill; otherwise updateTexts would return early at an
  // unmoved head and keep the old wording.
  shownShare_ = -1;
  updateTexts(getValue());
}

void FXKSizer::setValue(FXint value) {
  FXSlider::setValue(value);
  updateTexts(getValue());
}

void FXKSizer::updateTexts(FXint value) {
  FXint low = 0, high = 0;
  getRange(low, high);
  const FXint share = sizerShare(value, total_, low, high);
  if (share == shownShare_) return;
  shownShare_ = share;
  leftText_ = fillSizerPattern(leftPattern_, share);
  // The right side gets the remainder, so the two numbers add up to the total: value 30 in a range
  // of 0 to 100 with a total of 200 gives 60 and 140.
  rightText_ = fillSizerPattern(rightPattern_, total_ - share);
  update();
}

FXint FXKSizer::getDefaultHeight() { return textFont()->getFontHeight() + 10; }

long FXKSizer::onInput(FXObject* sender, FXSelector sel, void* ptr) {
  // The qualified call looks the message up in FXSlider's own map; a virtual call would land in
  // onInput again without end.
  const long handled = FXSlider::handle(sender, sel, ptr);
  updateTexts(getValue());
  return handled;
}

long FXKSizer::onCmdSetValue(FXObject*, FXSelector, void* ptr) {
  // Here the number travels in the pointer itself, while onCmdSetIntValue receives the address of
  // one.
  setValue(static_cast<FXint>(reinterpret_cast<FXival>(ptr)));
  return 1;
}

long FXKSizer::onCmdSetIntValue(FXObject*, FXSelector, void* ptr) {
  setValue(*static_cast<FXint*>(ptr));
  return 1;
}

long FXKSizer::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
  dc.setForeground(backColor);
  dc.fillRectangle(0, 0, width, height);
  drawFrame(dc, 0, 0, width, height);

  const int xx = border + padleft, ww = width - (border << 1) - padleft - padright;
  const int yy = border + padtop, hh = height - (border << 1) - padtop - padbottom;
  const int ty = yy + (hh - slotsize) / 2;
  drawDoubleSunkenRectangle(dc, xx, ty, ww, slotsize);

  // The groove's inside, split at the head.
  const int inX = xx + 2, inY = ty + 2, inW = ww - 4, inH = slotsize - 4;
  FXFont* font = textFont();
  dc.setFont(font);
  // Text is placed by its baseline, so the ascent is added to the centred top: 20 pixels of groove
  // with a font 14 high and an ascent of 11 put it 14 below the inner edge.
  const int textY = inY + (inH - font->getFontHeight()) / 2 + font->getFontAscent();

  // Clamped to the groove's inside, so a head at or before its left edge gives width 0 and skips
  // the block.
  const int leftW = std::max(0, std::min(headpos, inX + inW) - inX);
  if (leftW > 0 && inH > 0) {
    dc.setForeground(leftColor_);
    dc.fillRectangle(inX, inY, leftW, inH);
    const FXString text(leftText_.c_str());
    const int tw = font->getTextWidth(text);
    dc.setClipRectangle(inX, inY, leftW, inH);
    dc.setForeground(rightColor_);
    // Centred before the head, but at least 2 pixels in, so that a text too wide for its side
    // keeps its beginning and loses its end to the clip.
    dc.drawText(inX + std::max(2, (headpos - inX - tw) / 2), textY, text);
    dc.clearClipRectangle();
  }

  if (isEnabled()) drawSliderHead(dc, headpos, yy, headsize, hh);

  const int rightX = std::max(inX, headpos + headsize), rightW = inX + inW - rightX;
  if (rightW > 0 && inH > 0) {
    dc.setForeground(rightColor_);
    dc.fillRectangle(rightX, inY, rightW, inH);
    const FXString text(rightText_.c_str());
    const int tw = font->getTextWidth(text);
    dc.setClipRectangle(rightX, inY, rightW, inH);
    dc.setForeground(leftColor_);
    dc.drawText(rightX + std::max(0, (rightW - tw) / 2), textY, text);
    dc.clearClipRectangle();
  }
  return 1;
}
