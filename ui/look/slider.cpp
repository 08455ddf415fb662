// slider.cpp --- FXKSlider
#include "ui/look/slider.h"

#include "ui/look/look.h"

using namespace FX;

namespace {
// The toolkit's tick-mark size.
constexpr int kTickSize = 4;
}  // namespace

// Only painting is taken over here; messages not listed go on to the handlers of FXSlider.
FXDEFMAP(FXKSlider) FXKSliderMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKSlider::onPaint),
};
FXIMPLEMENT(FXKSlider, FXSlider, FXKSliderMap, ARRAYNUMBER(FXKSliderMap))

FXKSlider::FXKSlider(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x, FXint y,
                     FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXSlider(parent, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

// With height 30, border 2, no padding and ticks on both sides, y goes from 2 to 6 and the height
// from 26 to 22 to 18, so the area ends at 24, where the bottom ticks begin.
FXRectangle FXKSlider::slotArea() const {
  int yy = border + padtop;
  int hh = height - (border << 1) - padtop - padbottom;
  if (options & SLIDER_TICKS_TOP) {
    yy += kTickSize;
    hh -= kTickSize;
  }
  if (options & SLIDER_TICKS_BOTTOM) hh -= kTickSize;
  return FXRectangle(border + padleft, yy, width - (border << 1) - padleft - padright, hh);
}

// The toolkit's head position and size run along x, so the head spans the full slot height.
FXRectangle FXKSlider::headRectangle() const {
  const FXRectangle area = slotArea();
  return FXRectangle(headpos, area.y, headsize, area.h);
}

void FXKSlider::drawTicks(FXDCWindow& dc) {
  const FXRectangle area = slotArea();
  if (options & SLIDER_TICKS_TOP) drawHorzTicks(dc, area.x, border + padtop, area.w, area.h);
  if (options & SLIDER_TICKS_BOTTOM) drawHorzTicks(dc, area.x, height - border - padbottom - kTickSize, area.w, area.h);
}

long FXKSlider::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    auto* event = static_cast<FXEvent*>(ptr);
    FXDCWindow dc(this, event);
    // A false answer leaves the painting to the toolkit. The device context ends with this block,
    // before the toolkit's handler runs.
    if (look->drawSlider(dc, event->rect, this)) return 1;
  }
  return FXSlider::onPaint(sender, sel, ptr);
}
