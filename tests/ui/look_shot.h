// Screenshots of test windows as pixel arrays, for checks of what a region shows.
#pragma once

#include <fx.h>

#include <functional>
#include <string>
#include <vector>

namespace stvtest {

struct Shot {
  int width = 0;
  int height = 0;
  std::vector<FX::FXColor> pixels;  // 0xAABBGGRR, alpha dropped

  FX::FXColor at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // The w x h part at (x, y), row by row.
  std::vector<FX::FXColor> crop(int x, int y, int w, int h) const;
};

// Takes a screenshot of the X window `window` (saved under `name`) and reads it back.
Shot shootPixels(const std::string& name, unsigned long window);

// Takes screenshots of `window` until one satisfies `ready` or the fixture's
// wait limit passes, and answers the last one: what the window shows once a
// pointer move, a state change or a repaint has reached the screen.
Shot shootPixelsUntil(const std::string& name, unsigned long window, const std::function<bool(const Shot&)>& ready);

// A colour without its alpha byte.
inline FX::FXColor rgb(FX::FXColor c) { return c & 0x00FFFFFF; }

}  // namespace stvtest
