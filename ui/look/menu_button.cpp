// menu_button.cpp --- FXKMenuButton
#include "ui/look/menu_button.h"

#include "ui/look/look.h"

using namespace FX;

// Lets the look draw the button and decide whether the pointer's coming and going needs a repaint.
// The toolkit's enter and leave handlers run first in both cases, so its own bookkeeping stays
// intact. update() only marks the window, and the drawing happens later in onPaint.
FXDEFMAP(FXKMenuButton) FXKMenuButtonMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKMenuButton::onPaint),
    FXMAPFUNC(SEL_ENTER, 0, FXKMenuButton::onEnter),
    FXMAPFUNC(SEL_LEAVE, 0, FXKMenuButton::onLeave),
};
FXIMPLEMENT(FXKMenuButton, FXMenuButton, FXKMenuButtonMap, ARRAYNUMBER(FXKMenuButtonMap))

FXKMenuButton::FXKMenuButton(FXComposite* parent, const FXString& text, FXIcon* icon, FXPopup* popup, FXuint options,
                             FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXMenuButton(parent, text, icon, popup, options, x, y, w, h, pl, pr, pt, pb) {}

long FXKMenuButton::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    // This device context ends with the block, before the toolkit's handler makes its own.
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    if (look->drawMenuButton(dc, this)) return 1;
  }
  return FXMenuButton::onPaint(sender, sel, ptr);
}

long FXKMenuButton::onEnter(FXObject* sender, FXSelector sel, void* ptr) {
  FXMenuButton::onEnter(sender, sel, ptr);
  FXKLook* look = lookOf(getApp());
  // A look that draws no hover state answers false and saves the repaint.
  if (look != nullptr && look->repaintOnHover(FXKHoverKind::MenuButton)) update();
  return 1;
}

long FXKMenuButton::onLeave(FXObject* sender, FXSelector sel, void* ptr) {
  FXMenuButton::onLeave(sender, sel, ptr);
  FXKLook* look = lookOf(getApp());
  // Asks the same question as onEnter; without this repaint a hover picture would stay after the
  // pointer has left.
  if (look != nullptr && look->repaintOnHover(FXKHoverKind::MenuButton)) update();
  return 1;
}
