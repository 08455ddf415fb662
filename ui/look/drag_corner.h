// drag_corner.h --- FXKDragCorner: a window's resize corner drawn by the look
#pragma once

#include <fx.h>

class FXKDragCorner : public FX::FXDragCorner {
  FXDECLARE(FXKDragCorner)

 public:
  explicit FXKDragCorner(FX::FXComposite* parent);

  long onPaint(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKDragCorner() = default;
};
