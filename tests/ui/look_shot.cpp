// look_shot.cpp --- screenshots read back through the toolkit's PNG reader
#include "tests/ui/look_shot.h"

#include <FXPNGImage.h>

#include <stdexcept>

#include "tests/ui/window_fixture.h"

namespace stvtest {

namespace {

// The fixture's helpers are protected: reach them from a subclass.
struct Shooter : WindowTest {
  static std::string take(const std::string& name, unsigned long window) { return shoot(name, window); }
  static bool until(const std::function<bool()>& ready) { return waitUntil(ready); }
  void TestBody() override {}
};

}  // namespace

// Pixels come out row by row, so entry j * w + i is the point (x + i, y + j). Nothing is clipped:
// the whole part must lie inside the shot. A zero w or h gives an empty vector.
std::vector<FX::FXColor> Shot::crop(int x, int y, int w, int h) const {
  std::vector<FX::FXColor> out;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) out.push_back(at(i, j));
  return out;
}

Shot shootPixels(const std::string& name, unsigned long window) {
  const std::string path = Shooter::take(name, window);
  FX::FXFileStream stream;
  if (!stream.open(path.c_str(), FX::FXStreamLoad)) throw std::runtime_error("cannot open " + path);
  FX::FXColor* data = nullptr;
  Shot shot;
  if (!FX::fxloadPNG(stream, data, shot.width, shot.height)) throw std::runtime_error("cannot read " + path);
  // Copied because the loader's buffer is released below. The product is taken in size_t.
  shot.pixels.assign(data, data + size_t(shot.width) * shot.height);
  for (auto& c : shot.pixels) c = rgb(c);
  // The loader allocated this buffer with the toolkit's allocator, so the toolkit must free it.
  FX::fxfree(reinterpret_cast<void**>(&data));
  return shot;
}

Shot shootPixelsUntil(const std::string& name, unsigned long window, const std::function<bool(const Shot&)>& ready) {
  Shot shot;
  // The wait's outcome is dropped: on a timeout the last shot still comes back, so callers must
  // check it again.
  Shooter::until([&] {
    shot = shootPixels(name, window);
    return ready(shot);
  });
  return shot;
}

}  // namespace stvtest
