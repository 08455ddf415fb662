// scroll_window.h --- FXKScrollWindow: a scroll window whose bars are drawn by the look
#pragma once

#include <fx.h>

// The toolkit's scroll window with its two bars replaced by FXKScrollBar
// when it is made; everything else is the toolkit's.
class FXKScrollWindow : public FX::FXScrollWindow {
  FXDECLARE(FXKScrollWindow)

 public:
  FXKScrollWindow(FX::FXComposite* parent, FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0,
                  FX::FXint w = 0, FX::FXint h = 0);

 protected:
  FXKScrollWindow() = default;
};
