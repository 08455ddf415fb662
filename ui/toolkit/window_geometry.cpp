// window_geometry.cpp --- window place and size in the settings store
#include "ui/toolkit/window_geometry.h"

#include <climits>

#include "library/fxwstring_fox.h"

namespace {

// Keeps a window's place and size as four integers in a settings section and puts them back later.
// Restoring reads all four entries first, with INT_MIN standing for an absent one, then checks the
// numbers against the root window's size, and touches the window only after both tests pass.
constexpr FX::FXint kMissing = INT_MIN;
constexpr FX::FXint kMaxSide = 32767;

}  // namespace

bool usableGeometry(const WindowGeometry& g, FX::FXint screenWidth, FX::FXint screenHeight) {
  if (g.width <= 0 || g.width > kMaxSide || g.height <= 0 || g.height > kMaxSide) return false;
  // Added in 64 bits because x and y can hold extreme stored values: x = 2147483647 with width 100
  // would overflow 32 bits. At x = -100 a width of 100 gives right = 0 and is refused, while 101
  // passes.
  const long long right = static_cast<long long>(g.x) + g.width;
  const long long bottom = static_cast<long long>(g.y) + g.height;
  return right > 0 && bottom > 0 && g.x < screenWidth && g.y < screenHeight;
}

void saveWindowGeometry(FXKRegistry& settings, const FXWString& section, FX::FXWindow* window) {
  if (section.isEmpty()) return;
  FX::FXString name = toFXString(section);
  settings.writeIntEntry(name.text(), "X", window->getX());
  settings.writeIntEntry(name.text(), "Y", window->getY());
  settings.writeIntEntry(name.text(), "Width", window->getWidth());
  settings.writeIntEntry(name.text(), "Height", window->getHeight());
}

bool restoreWindowGeometry(FXKRegistry& settings, const FXWString& section, FX::FXWindow* window) {
  if (section.isEmpty()) return false;
  FX::FXString name = toFXString(section);
  WindowGeometry g{settings.readIntEntry(name.text(), "X", kMissing), settings.readIntEntry(name.text(), "Y", kMissing),
                   settings.readIntEntry(name.text(), "Width", kMissing),
                   settings.readIntEntry(name.text(), "Height", kMissing)};
  if (g.x == kMissing || g.y == kMissing || g.width == kMissing || g.height == kMissing) return false;
  FX::FXApp* app = window->getApp();
  // Without a root window, 32767 stands in for the screen's sides.
  FX::FXint screenWidth = app->getRootWindow() != nullptr ? app->getRootWindow()->getDefaultWidth() : kMaxSide;
  FX::FXint screenHeight = app->getRootWindow() != nullptr ? app->getRootWindow()->getDefaultHeight() : kMaxSide;
  if (!usableGeometry(g, screenWidth, screenHeight)) return false;
  window->setX(g.x);
  window->setY(g.y);
  window->setWidth(g.width);
  window->setHeight(g.height);
  return true;
}
