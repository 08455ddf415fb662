// pixel_canvas.cpp --- client-side drawing: fills, lines, picture parts with alpha
#include "ui/look/pixel_canvas.h"

#include <algorithm>

using namespace FX;

// Draws into an array of colour words held by the caller. Fills, lines and pictures keep within
// both the canvas and the clip rectangle, and blendColor does the mixing wherever a picture's
// alpha counts. Foreground and background are shared state: masks are painted in the first, and
// some pictures are blended against the second, so both must be set before drawing.
FXColor blendColor(FXColor top, FXColor under) {
  const FXuint a = FXALPHAVAL(top);
  if (a == 255) return top;
  if (a == 0) return under | FXRGBA(0, 0, 0, 255);
  // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives (25600 + 12700 + 127)
  // / 255 = 150.
  auto mix = [a](FXuint t, FXuint u) { return static_cast<FXuchar>((t * a + u * (255 - a) + 127) / 255); };
  return FXRGBA(mix(FXREDVAL(top), FXREDVAL(under)), mix(FXGREENVAL(top), FXGREENVAL(under)),
                mix(FXBLUEVAL(top), FXBLUEVAL(under)), 255);
}

// A negative size becomes 0, so nothing is drawn. clip_ can use width_ and height_ because they
// are declared before it.
FXKPixelCanvas::FXKPixelCanvas(FXColor* pixels, int width, int height)
    : pixels_(pixels), width_(std::max(width, 0)), height_(std::max(height, 0)), clip_(0, 0, width_, height_) {}

// Tests the canvas as well as the clip, since setClipRectangle() accepts a rectangle that reaches
// beyond the canvas.
bool FXKPixelCanvas::inClip(int x, int y) const {
  return x >= 0 && y >= 0 && x < width_ && y < height_ && x >= clip_.x && y >= clip_.y && x < clip_.x + clip_.w &&
         y < clip_.y + clip_.h;
}

void FXKPixelCanvas::fillRectangle(int x, int y, int w, int h) {
  const int x0 = std::max({x, 0, static_cast<int>(clip_.x)});
  const int y0 = std::max({y, 0, static_cast<int>(clip_.y)});
  const int x1 = std::min({x + w, width_, clip_.x + clip_.w});
  const int y1 = std::min({y + h, height_, clip_.y + clip_.h});
  // Without the max, an empty overlap such as x0 = 10, x1 = 4 would hand std::fill an end before
  // its start.
  for (int j = y0; j < y1; ++j) std::fill(pixels_ + j * width_ + x0, pixels_ + j * width_ + std::max(x0, x1), foreground_);
}

// Direction decides which end is left out: 0 to 3 paints 0, 1, 2, while 3 to 0 paints 3, 2, 1.
// Equal end points paint nothing.
void FXKPixelCanvas::drawLine(int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 != y2) {
    const int step = y2 > y1 ? 1 : -1;
    for (int y = y1; y != y2; y += step) put(x1, y, foreground_);
  } else if (y1 == y2 && x1 != x2) {
    const int step = x2 > x1 ? 1 : -1;
    for (int x = x1; x != x2; x += step) put(x, y1, foreground_);
  }
}

// Ignores the clip rectangle, unlike the drawing methods.
FXColor FXKPixelCanvas::readPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[y * width_ + x];
}

// The caller must keep x and y inside the picture. A fully transparent pixel of an alpha picture
// reads as the background colour.
FXColor FXKPixelCanvas::pictureColor(const FXKPicture& picture, int x, int y) const {
  FXColor c = picture.at(x, y);
  if (picture.options & PICTURE_MASK) {
    c = (foreground_ & FXRGBA(255, 255, 255, 0)) | (c & FXRGBA(0, 0, 0, 255));
  } else if (!(picture.options & (PICTURE_ALPHA | PICTURE_BLEND_BACK))) {
    return c | FXRGBA(0, 0, 0, 255);
  }
  return blendColor(c, background_);
}

void FXKPixelCanvas::drawPicture(const FXKPicture& picture, int sx, int sy, int w, int h, int dx, int dy) {
  if (!picture.valid()) return;
  // Only the part that lies inside the picture is drawn.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  // With sy = -2, h = 10 and dy = 5, the part becomes sy = 0, h = 8, dy = 7, so the remaining rows
  // land where they would have.
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  w = std::min(w, picture.width - sx);
  h = std::min(h, picture.height - sy);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int x = dx + i, y = dy + j;
      if (!inClip(x, y)) continue;
      FXColor c = picture.at(sx + i, sy + j);
      FXColor& target = pixels_[y * width_ + x];
      // The order settles combined options: a mask wins over the background blend, which wins over
      // plain alpha.
      if (picture.options & PICTURE_MASK) {
        target = blendColor((foreground_ & FXRGBA(255, 255, 255, 0)) | (c & FXRGBA(0, 0, 0, 255)), target);
      } else if (picture.options & PICTURE_BLEND_BACK) {
        // Transparent pixels leave the surface; partly transparent ones
        // take the background colour beneath them.
        if (FXALPHAVAL(c) != 0) target = blendColor(c, background_);
      } else if (picture.options & PICTURE_ALPHA) {
        target = blendColor(c, target);
      } else {
        target = c | FXRGBA(0, 0, 0, 255);
      }
    }
  }
}
