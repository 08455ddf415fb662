// password_field.cpp --- FXKPasswordField: circles instead of the toolkit's '*'
//
// Notes: the toolkit measures a masked text as count x width("*") of the
// field's font, and draws '*' outside its paint handler too (erasing the
// caret redraws the characters around it), through functions that cannot be
// overridden. So the field gets a mask font whose every character is one
// circle cell wide, its '*' are drawn in the background colours, and after
// any message that changed caret, cursor, selection, scroll or text the
// interior is painted again with circles.
#include "ui/toolkit/password_field.h"

#include <functional>
#include <string>

using namespace FX;

namespace {

FXint characterCount(const FXchar* text, FXuint length) {
  FXint count = 0;
  for (FXuint i = 0; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The application's normal face, measuring every character as one mask cell.
class MaskFont : public FXFont {
 public:
  MaskFont(FXApp* app, const FXFontDesc& desc, FXint cell) : FXFont(app, desc), cell_(cell) {}
  FXint getTextWidth(const FXString& text) const override { return getTextWidth(text.text(), text.length()); }
  FXint getTextWidth(const FXchar* text, FXuint length) const override {
    return cell_ * characterCount(text, length);
  }
  FXint getCharWidth(const FXwchar) const override { return cell_; }

 private:
  FXint cell_;
};

// The circle follows the normal font's height (as a mask face two pixels
// taller would draw it); the cell leaves a gap of a third of it.
FXint diameterFor(FXFont* normal) { return FXMAX(4, (normal->getFontHeight() + 2) / 2); }
FXint cellFor(FXint diameter) { return diameter + FXMAX(2, diameter / 3); }

}  // namespace

FXDEFMAP(FXKPasswordField) FXKPasswordFieldMap[] = {
    // Searched in order: paint first, then everything else.
    FXMAPFUNC(SEL_PAINT, 0, FXKPasswordField::onPaint),
    FXMAPTYPES(SEL_KEYPRESS, SEL_LAST - 1, FXKPasswordField::onAnyMessage),
};
FXIMPLEMENT(FXKPasswordField, FXTextField, FXKPasswordFieldMap, ARRAYNUMBER(FXKPasswordFieldMap))

FXKPasswordField::FXKPasswordField(FXComposite* parent, FXint columns, FXObject* target, FXSelector selector,
                                   FXuint options, FXint x, FXint y, FXint width, FXint height, FXint padLeft,
                                   FXint padRight, FXint padTop, FXint padBottom)
    : FXTextField(parent, columns, target, selector, options | TEXTFIELD_PASSWD, x, y, width, height, padLeft,
                  padRight, padTop, padBottom) {
  FXFont* normal = getApp()->getNormalFont();
  FXFontDesc desc;
  normal->getFontDesc(desc);
  maskFont_ = std::make_unique<MaskFont>(getApp(), desc, cellFor(diameterFor(normal)));
  setFont(maskFont_.get());
  circleColor_ = textColor;
  selectedCircleColor_ = seltextColor;
  hideToolkitMask();
}

FXKPasswordField::~FXKPasswordField() {
  // The toolkit's destructor must not find a font that is already gone.
  font = getApp()->getNormalFont();
}

void FXKPasswordField::hideToolkitMask() {
  textColor = backColor;
  seltextColor = selbackColor;
}

void FXKPasswordField::create() {
  FXTextField::create();
  maskFont_->create();
}

void FXKPasswordField::detach() {
  FXTextField::detach();
  maskFont_->detach();
}

FXint FXKPasswordField::circleDiameter() const {
  return diameterFor(getApp()->getNormalFont());
}

FXint FXKPasswordField::cellWidth() const { return maskFont_->getTextWidth("*", 1); }

void FXKPasswordField::paintInterior(FXDC& dc) {
  painted_ = screenState();
  const FXint inner = height - (border << 1);
  dc.setForeground(isEnabled() ? backColor : baseColor);
  dc.fillRectangle(border, border, width - (border << 1), inner);
  dc.setClipRectangle(border, border, width - (border << 1), inner);

  const FXint fontHeight = font->getFontHeight();
  FXint top;
  if (options & JUSTIFY_TOP) {
    top = padtop + border;
  } else if (options & JUSTIFY_BOTTOM) {
    top = height - padbottom - border - fontHeight;
  } else {
    top = border + padtop + (height - padbottom - padtop - (border << 1) - fontHeight) / 2;
  }
  const FXint cell = cellWidth();
  const FXint diameter = circleDiameter();
  const FXint circleTop = top + (fontHeight - diameter) / 2;
  const FXint selStart = FXMIN(anchor, cursor);
  const FXint selEnd = FXMAX(anchor, cursor);
  const bool selection = hasSelection() && selStart < selEnd;
  if (selection) {
    const FXint sx = coord(selStart);
    const FXint ex = coord(selEnd);
    dc.setForeground(hasFocus() ? selbackColor : baseColor);
    dc.fillRectangle(sx, padtop + border, ex - sx, height - padtop - padbottom - (border << 1));
  }
  for (FXint pos = 0; pos < contents.length(); pos = contents.inc(pos)) {
    const FXint x = coord(pos);
    if (x + cell < 0 || x > width) continue;
    const bool selected = selection && selStart <= pos && pos < selEnd;
    dc.setForeground(selected && hasFocus() ? selectedCircleColor_ : circleColor_);
    dc.fillEllipse(x + (cell - diameter) / 2, circleTop, diameter, diameter);
  }
  if (flags & FLAG_CARET) {
    const FXint xx = coord(cursor) - 1;
    dc.setForeground(cursorColor);
    dc.fillRectangle(xx, padtop + border, 1, height - padbottom - padtop - (border << 1));
    dc.fillRectangle(xx - 2, padtop + border, 5, 1);
    dc.fillRectangle(xx - 2, height - border - padbottom - 1, 5, 1);
  }
}

long FXKPasswordField::onPaint(FXObject*, FXSelector, void* data) {
  FXDCWindow dc(this, static_cast<FXEvent*>(data));
  drawFrame(dc, 0, 0, width, height);
  paintInterior(dc);
  return 1;
}

unsigned long long FXKPasswordField::screenState() const {
  unsigned long long state = std::hash<std::string>()(std::string(contents.text(), contents.length()));
  for (FXint v : {cursor, anchor, shift, static_cast<FXint>(flags & FLAG_CARET), static_cast<FXint>(hasFocus()),
                  static_cast<FXint>(isEnabled()), width, height, static_cast<FXint>(backColor)}) {
    state = state * 1000003ULL + static_cast<unsigned long long>(static_cast<unsigned>(v));
  }
  return state;
}

void FXKPasswordField::repaintIfChanged() {
  if (xid == 0 || !shown() || screenState() == painted_) return;
  FXDCWindow dc(this);
  paintInterior(dc);
}

void FXKPasswordField::setBackColor(FXColor colour) {
  FXTextField::setBackColor(colour);
  hideToolkitMask();
}

long FXKPasswordField::onAnyMessage(FXObject* sender, FXSelector selector, void* data) {
  const long handled = FXTextField::handle(sender, selector, data);
  // The toolkit drew its '*' (invisibly) and may have cut into the circles
  // around the caret: paint again what changed.
  if (FXSELTYPE(selector) != SEL_PAINT) repaintIfChanged();
  return handled;
}

void FXKPasswordField::setFocus() {
  FXTextField::setFocus();
  repaintIfChanged();
}

void FXKPasswordField::killFocus() {
  FXTextField::killFocus();
  repaintIfChanged();
}

FXTextField* makeTextField(FXComposite* parent, FXint columns, FXObject* target, FXSelector selector,
                           FXuint options, FXint padLeft, FXint padRight, FXint padTop, FXint padBottom) {
  if (options & TEXTFIELD_PASSWD) {
    return new FXKPasswordField(parent, columns, target, selector, options, 0, 0, 0, 0, padLeft, padRight, padTop,
                                padBottom);
  }
  return new FXTextField(parent, columns, target, selector, options, 0, 0, 0, 0, padLeft, padRight, padTop,
                         padBottom);
}
