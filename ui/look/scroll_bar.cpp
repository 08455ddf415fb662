// scroll_bar.cpp --- FXKScrollBar and the swap of a scroll area's bars
#include "ui/look/scroll_bar.h"

#include "ui/look/look.h"

using namespace FX;

// Draws a scroll bar through the application's look and puts such bars into an existing scroll
// area. Painting translates the toolkit's current mode into a pressed-part bit and hands it to the
// look with the thumb's size and position; with no look, or when the look answers false, the
// toolkit draws instead. Enter and leave run the toolkit's handling first and then repaint if the
// look reacts to hovering.
FXDEFMAP(FXKScrollBar) FXKScrollBarMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKScrollBar::onPaint),
    FXMAPFUNC(SEL_ENTER, 0, FXKScrollBar::onEnter),
    FXMAPFUNC(SEL_LEAVE, 0, FXKScrollBar::onLeave),
};
FXIMPLEMENT(FXKScrollBar, FXScrollBar, FXKScrollBarMap, ARRAYNUMBER(FXKScrollBarMap))

FXKScrollBar::FXKScrollBar(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                           FXint y, FXint w, FXint h)
    : FXScrollBar(parent, target, selector, options, x, y, w, h) {
  int size = 0;
  FXKLook* look = lookOf(getApp());
  // Without a look, or with a size of zero or less, the toolkit's thickness stays.
  if (look != nullptr && look->getScrollbarSize(size) && size > 0) setBarSize(size);
}

FXuint FXKScrollBar::pressedParts() const {
  switch (mode) {
    case MODE_DEC: return SCROLL_PART_FIRST_ARROW;
    case MODE_INC: return SCROLL_PART_SECOND_ARROW;
    case MODE_PAGE_DEC: return SCROLL_PART_TROUGH_BEFORE;
    case MODE_PAGE_INC: return SCROLL_PART_TROUGH_AFTER;
    case MODE_DRAG:
    case MODE_FINE_DRAG: return SCROLL_PART_THUMB;
    default: return 0;
  }
}

long FXKScrollBar::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    // The device context ends with this block, so it is closed before the toolkit's fallback
    // painting opens its own.
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    if (look->drawScrollbar(dc, this, pressedParts(), thumbsize, thumbpos)) return 1;
  }
  return FXScrollBar::onPaint(sender, sel, ptr);
}

long FXKScrollBar::onEnter(FXObject* sender, FXSelector sel, void* ptr) {
  FXScrollBar::onEnter(sender, sel, ptr);
  FXKLook* look = lookOf(getApp());
  if (look != nullptr && look->repaintOnHover(FXKHoverKind::ScrollBar)) update();
  return 1;
}

long FXKScrollBar::onLeave(FXObject* sender, FXSelector sel, void* ptr) {
  FXScrollBar::onLeave(sender, sel, ptr);
  FXKLook* look = lookOf(getApp());
  if (look != nullptr && look->repaintOnHover(FXKHoverKind::ScrollBar)) update();
  return 1;
}

void useSkinnedScrollBars(FXScrollArea* area, FXScrollBar*& horizontal, FXScrollBar*& vertical) {
  auto swap = [area](FXScrollBar*& bar) {
    // Taken before the new bar exists, because a new child is appended at the end.
    FXWindow* next = bar->getNext();
    // Target, id and style are read from the old bar, so this must come before its deletion.
    auto* skinned = new FXKScrollBar(area, bar->getTarget(), bar->getSelector(), bar->getScrollBarStyle());
    // The toolkit finds a scroll window's content as the window after the
    // corner: the new bar takes the old one's place among the children.
    skinned->reparent(area, next);
    delete bar;
    bar = skinned;
  };
  swap(horizontal);
  swap(vertical);
}
