// paint_buffer.cpp --- render once, copy the exposed part
#include "ui/look/paint_buffer.h"

#include <algorithm>

using namespace FX;

namespace {

// Holds a widget's picture in client memory, sends it to the display and copies out the exposed
// part. The canvas writes straight into the image's pixels, so IMAGE_KEEP matters: the pixels must
// outlive create(). Paint on the canvas first, then call render(), then copyTo().
FXImage* makeImage(FXApp* app, int w, int h) {
  return new FXImage(app, nullptr, IMAGE_KEEP | IMAGE_OWNED, std::max(w, 1), std::max(h, 1));
}

}  // namespace

FXKPaintBuffer::FXKPaintBuffer(FXApp* app, int w, int h, FXColor background)
    : image_(makeImage(app, w, h)), canvas_(image_->getData(), image_->getWidth(), image_->getHeight()) {
  canvas_.setBackground(background);
  canvas_.setForeground(background);
  canvas_.fillRectangle(0, 0, canvas_.width(), canvas_.height());
}

FXKPaintBuffer::~FXKPaintBuffer() = default;

void FXKPaintBuffer::render() {
  if (!image_->id()) {
    image_->create();  // renders the pixels it holds
  } else {
    image_->render();
  }
}

void FXKPaintBuffer::copyTo(FXDC& dc, int x, int y) {
  const FXRectangle& clip = dc.getClipRectangle();
  // With x = 4 and a clip from 10 to 40, copying starts at image column 6, which lands on 10
  // again.
  const int sx = std::max(clip.x - x, 0), sy = std::max(clip.y - y, 0);
  const int ex = std::min(clip.x + clip.w - x, image_->getWidth());
  const int ey = std::min(clip.y + clip.h - y, image_->getHeight());
  if (ex > sx && ey > sy) dc.drawArea(image_.get(), sx, sy, ex - sx, ey - sy, x + sx, y + sy);
}
