// list_tooltip.cpp --- arming, placing and painting the cell tip
#include "ui/widgets/list_tooltip.h"

#include <algorithm>

using namespace FX;

FXDEFMAP(FXKListTooltip) FXKListTooltipMap[] = {
    FXMAPFUNC(SEL_UPDATE, 0, FXKListTooltip::onUpdate),
    FXMAPFUNC(SEL_TIMEOUT, FXKListTooltip::ID_SHOW, FXKListTooltip::onShow),
    FXMAPFUNC(SEL_PAINT, 0, FXKListTooltip::onPaint),
};
FXIMPLEMENT(FXKListTooltip, FXToolTip, FXKListTooltipMap, ARRAYNUMBER(FXKListTooltipMap))

FXKListTooltip::FXKListTooltip(FXApp* app, FXWindow* list) : FXToolTip(app, TOOLTIP_PERMANENT), list_(list) {
  setBackColor(list->getBackColor());
}

// Text at x 5 and 3 below the top: the tip's text lands on the cell's.
FXint FXKListTooltip::getDefaultWidth() { return font->getTextWidth(label) + 10; }
FXint FXKListTooltip::getDefaultHeight() { return font->getFontHeight() + 4; }

void FXKListTooltip::placeOver(FXint x, FXint y) {
  const FXint w = getDefaultWidth(), h = getDefaultHeight();
  const FXint screenW = getRoot()->getWidth(), screenH = getRoot()->getHeight();
  FXint left = x - 5;
  if (left + w > screenW) left = screenW - w;
  left = std::max(left, 0);
  FXint top = y - 3;
  if (top + h > screenH) {
    top = screenH - h;
    // The point would lie under the tip: put the tip above it.
    if (y >= top && y < screenH) top = y - h - 10;
  }
  top = std::max(top, 0);
  position(left, top, w, h);
}

long FXKListTooltip::onUpdate(FXObject*, FXSelector, void*) {
  FXWindow* under = getApp()->getCursorWindow();
  if (under != list_ || list_ == nullptr) {
    // Over the tip itself (it covers the cell) or anywhere else: a shown tip stays.
    getApp()->removeTimeout(this, ID_SHOW);
    armed_ = false;
    return 1;
  }
  if (list_->handle(this, FXSEL(SEL_QUERY_TIP, 0), nullptr)) {
    if (!armed_) {
      armed_ = true;
      if (!shown()) {
        getApp()->removeTimeout(this, ID_SHOW);
        getApp()->addTimeout(this, ID_SHOW, kShowDelayMs);
      }
    }
  } else {
    hide();
    getApp()->removeTimeout(this, ID_SHOW);
    armed_ = false;
  }
  return 1;
}

long FXKListTooltip::onShow(FXObject*, FXSelector, void*) {
  if (!label.empty()) {
    show();
    raise();
  }
  return 1;
}

long FXKListTooltip::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
  dc.setForeground(backColor);
  dc.fillRectangle(0, 0, width, height);
  dc.setForeground(textColor);
  dc.drawRectangle(0, 0, width - 1, height - 1);
  dc.setFont(font);
  dc.drawText(5, (height - font->getFontHeight()) / 2 + 1 + font->getFontAscent(), label);
  return 1;
}
