// paint_buffer.h --- the skin's temporary rendering: a client-side image the size of a widget
//
// Pictures are painted into its pixels (pixel_canvas.h), the pixels are sent
// to the display once, text is drawn on top with the toolkit, and only the
// exposed rectangle is copied to the widget.
#pragma once

#include <fx.h>

#include <memory>

#include "ui/look/pixel_canvas.h"

class FXKPaintBuffer {
 public:
  // An image of w x h (at least 1 x 1) filled with `background`, which is also
  // the canvas's background colour.
  FXKPaintBuffer(FX::FXApp* app, int w, int h, FX::FXColor background);
  ~FXKPaintBuffer();

  FXKPixelCanvas& canvas() { return canvas_; }
  // Sends the pixels to the display; afterwards draw on image() with a
  // toolkit device context.
  void render();
  FX::FXImage* image() { return image_.get(); }
  // Copies the part of the image under the clip rectangle of `dc` to (x, y) + that part.
  void copyTo(FX::FXDC& dc, int x = 0, int y = 0);

 private:
  std::unique_ptr<FX::FXImage> image_;
  FXKPixelCanvas canvas_;
};
