// drag_corner.cpp --- FXKDragCorner
#include "ui/look/drag_corner.h"

#include "ui/look/look.h"

using namespace FX;

// Passes each paint message to the application's look and falls back to the toolkit's drawing when
// there is no look or it declines; the look's device context is gone before that fallback runs.
FXDEFMAP(FXKDragCorner) FXKDragCornerMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKDragCorner::onPaint),
};
FXIMPLEMENT(FXKDragCorner, FXDragCorner, FXKDragCornerMap, ARRAYNUMBER(FXKDragCornerMap))

FXKDragCorner::FXKDragCorner(FXComposite* parent) : FXDragCorner(parent) {}

long FXKDragCorner::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    if (look->drawDragCorner(dc, this)) return 1;
  }
  return FXDragCorner::onPaint(sender, sel, ptr);
}
