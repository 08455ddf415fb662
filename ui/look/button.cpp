// button.cpp --- FXKButton
#include "ui/look/button.h"

#include "ui/look/look.h"

using namespace FX;

// Lets the current look paint a push button and falls back to the toolkit when there is no look or
// drawButton() declines. Entering and leaving run the toolkit's handler first, then repaint if the
// look shows hover. A look can call drawContent() for the icon and label.
FXDEFMAP(FXKButton) FXKButtonMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKButton::onPaint),
    FXMAPFUNC(SEL_ENTER, 0, FXKButton::onEnter),
    FXMAPFUNC(SEL_LEAVE, 0, FXKButton::onLeave),
};
FXIMPLEMENT(FXKButton, FXButton, FXKButtonMap, ARRAYNUMBER(FXKButtonMap))

FXKButton::FXKButton(FXComposite* parent, const FXString& text, FXIcon* icon, FXObject* target, FXSelector selector,
                     FXuint options, FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXButton(parent, text, icon, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

long FXKButton::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    auto* event = static_cast<FXEvent*>(ptr);
    // The device context lives only in this block, so it is closed before the toolkit's handler
    // paints.
    FXDCWindow dc(this, event);
    if (look->drawButton(dc, event->rect, this)) return 1;
  }
  return FXButton::onPaint(sender, sel, ptr);
}

long FXKButton::onEnter(FXObject* sender, FXSelector sel, void* ptr) {
  FXButton::onEnter(sender, sel, ptr);
  FXKLook* look = lookOf(getApp());
  if (look != nullptr && look->repaintOnHover(FXKHoverKind::PushButton)) update();
  return 1;
}

long FXKButton::onLeave(FXObject* sender, FXSelector sel, void* ptr) {
  FXButton::onLeave(sender, sel, ptr);
  FXKLook* look = lookOf(getApp());
  if (look != nullptr && look->repaintOnHover(FXKHoverKind::PushButton)) update();
  return 1;
}

void FXKButton::drawContent(FXDCWindow& dc) {
  FXint tw = 0, th = 0, iw = 0, ih = 0, tx, ty, ix, iy;
  if (!label.empty()) {
    tw = labelWidth(label);
    th = labelHeight(label);
  }
  if (icon != nullptr) {
    iw = icon->getWidth();
    ih = icon->getHeight();
  }
  // A missing label or icon counts as size 0 here, so the other part is placed alone.
  just_x(tx, ix, tw, iw);
  just_y(ty, iy, th, ih);
  if (state != STATE_UP) {
    ++tx, ++ty, ++ix, ++iy;
  }
  if (icon != nullptr) {
    if (isEnabled()) {
      dc.drawIcon(icon, ix, iy);
    } else {
      dc.drawIconSunken(icon, ix, iy);
    }
  }
  if (label.empty()) return;
  dc.setFont(font);
  if (isEnabled()) {
    dc.setForeground(textColor);
    drawLabel(dc, label, hotoff, tx, ty, tw, th);
    // A 40 by 12 label at (10, 5) gets a 42 by 14 rectangle at (9, 4).
    if (hasFocus()) dc.drawFocusRectangle(tx - 1, ty - 1, tw + 2, th + 2);
  } else {
    // The light copy, one pixel down and right, must come first so that the shadow copy lies over
    // it.
    dc.setForeground(hiliteColor);
    drawLabel(dc, label, hotoff, tx + 1, ty + 1, tw, th);
    dc.setForeground(shadowColor);
    drawLabel(dc, label, hotoff, tx, ty, tw, th);
  }
}
