// slider.h --- FXKSlider: a slider drawn by the look
#pragma once

#include <fx.h>

class FXKSlider : public FX::FXSlider {
  FXDECLARE(FXKSlider)

 public:
  FXKSlider(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
            FX::FXuint options = FX::SLIDER_NORMAL, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
            FX::FXint h = 0, FX::FXint padLeft = 0, FX::FXint padRight = 0, FX::FXint padTop = 0,
            FX::FXint padBottom = 0);

  long onPaint(FX::FXObject*, FX::FXSelector, void*);

  // For the look: the head and the slot as the toolkit lays them out.
  FX::FXRectangle headRectangle() const;
  // The area the slot and ticks share (inside border and padding, less the ticks).
  FX::FXRectangle slotArea() const;
  void drawTicks(FX::FXDCWindow& dc);
  void drawOwnFrame(FX::FXDCWindow& dc) { drawFrame(dc, 0, 0, width, height); }

 protected:
  FXKSlider() = default;
};
