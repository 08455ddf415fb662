// list_tooltip.h --- FXKListTooltip: the full text of a shortened cell, laid exactly over the cell
//
// While the pointer rests on its list the tip asks the list (SEL_QUERY_TIP)
// whether the cell under it is shortened; the list's view then places the tip
// and gives it the text. It appears after 300 ms and stays while the pointer
// is on it (it covers the cell) or on another shortened cell.
#pragma once

#include <fx.h>

class FXKListTooltip : public FX::FXToolTip {
  FXDECLARE(FXKListTooltip)

 public:
  enum { ID_SHOW = FX::FXToolTip::ID_LAST, ID_LAST };
  static constexpr int kShowDelayMs = 300;

  FXKListTooltip(FX::FXApp* app, FX::FXWindow* list);

  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;
  // Puts the tip's text origin (5, 3 inside it) at the screen point, kept on the screen.
  void placeOver(FX::FXint x, FX::FXint y);
  bool armed() const { return armed_; }

  long onUpdate(FX::FXObject*, FX::FXSelector, void*);
  long onShow(FX::FXObject*, FX::FXSelector, void*);
  long onPaint(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKListTooltip() = default;

 private:
  FX::FXWindow* list_ = nullptr;
  bool armed_ = false;
};
