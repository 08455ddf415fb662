// scroll_window.cpp --- FXKScrollWindow
#include "ui/look/scroll_window.h"

#include "ui/look/scroll_bar.h"

using namespace FX;

FXIMPLEMENT(FXKScrollWindow, FXScrollWindow, nullptr, 0)

FXKScrollWindow::FXKScrollWindow(FXComposite* parent, FXuint options, FXint x, FXint y, FXint w, FXint h)
    : FXScrollWindow(parent, options, x, y, w, h) {
  // The bars are the area's protected members, made by the toolkit before
  // any content: swap them now, while the corner is still the last child.
  useSkinnedScrollBars(this, horizontal, vertical);
}
