// pixel_canvas.h --- a drawing surface of client-side pixels, and pictures as the look reads them
//
// The toolkit draws icons through a one-bit shape and reads window pixels one
// server round trip at a time, so the look paints into pixels it holds itself
// and hands the result to the toolkit once. Colours are the toolkit's
// 0xAABBGGRR words.
#pragma once

#include <fx.h>

// The system's own picture options (never the toolkit's IMAGE_* bits, which
// share these values with other meanings).
constexpr FX::FXuint PICTURE_ALPHA = 0x08;       // honour the alpha channel when reading pixels
constexpr FX::FXuint PICTURE_BLEND_BACK = 0x10;  // blend partly transparent pixels against the background colour
constexpr FX::FXuint PICTURE_MASK = 0x20;        // alpha only, painted in the foreground colour

// A picture's pixels (row by row, width x height) with its options. The
// pixels belong to whoever made the view.
struct FXKPicture {
  const FX::FXColor* pixels = nullptr;
  int width = 0;
  int height = 0;
  FX::FXuint options = 0;

  bool valid() const { return pixels != nullptr && width > 0 && height > 0; }
  bool contains(const FX::FXRectangle& r) const {
    return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= width && r.y + r.h <= height;
  }
  FX::FXColor at(int x, int y) const { return pixels[y * width + x]; }
};

// Source-over blend of `top` (with its alpha) on the opaque `under`.
FX::FXColor blendColor(FX::FXColor top, FX::FXColor under);

class FXKPixelCanvas {
 public:
  // Draws on `pixels` (width x height, row by row), which the caller keeps.
  FXKPixelCanvas(FX::FXColor* pixels, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  void setForeground(FX::FXColor c) { foreground_ = c; }
  FX::FXColor getForeground() const { return foreground_; }
  void setBackground(FX::FXColor c) { background_ = c; }
  FX::FXColor getBackground() const { return background_; }

  // Drawing is limited to the clip rectangle (the whole canvas without one).
  void setClipRectangle(const FX::FXRectangle& r) { clip_ = r; }
  void clearClipRectangle() { clip_ = FX::FXRectangle(0, 0, width_, height_); }
  const FX::FXRectangle& getClipRectangle() const { return clip_; }

  void fillRectangle(int x, int y, int w, int h);
  // A horizontal or vertical line in the foreground colour, end point
  // excluded (as the toolkit draws lines); other lines draw nothing.
  void drawLine(int x1, int y1, int x2, int y2);
  // The colour on the canvas; 0 outside it.
  FX::FXColor readPixel(int x, int y) const;

  // Draws the part (sx, sy, w, h) of `picture` at (dx, dy) by its options: a
  // mask in the foreground colour through its alpha, blended against the
  // background colour, blended against what the canvas holds, or copied.
  void drawPicture(const FXKPicture& picture, int sx, int sy, int w, int h, int dx, int dy);
  // A picture pixel as the painters read it: with alpha (any alpha option),
  // blended against the background colour; a mask reads as the foreground
  // colour so blended.
  FX::FXColor pictureColor(const FXKPicture& picture, int x, int y) const;

 private:
  bool inClip(int x, int y) const;
  void put(int x, int y, FX::FXColor c) {
    if (inClip(x, y)) pixels_[y * width_ + x] = c;
  }

  FX::FXColor* pixels_;
  int width_;
  int height_;
  FX::FXColor foreground_ = FXRGB(0, 0, 0);
  FX::FXColor background_ = FXRGB(255, 255, 255);
  FX::FXRectangle clip_;
};
