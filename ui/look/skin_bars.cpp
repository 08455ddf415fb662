// skin_bars.cpp --- FXKSkin: scroll bars, progress bars, sliders, headers and drag corners
#include <algorithm>

#include "ui/look/frame_painters.h"
#include "ui/look/header.h"
#include "ui/look/paint_buffer.h"
#include "ui/look/progress_bar.h"
#include "ui/look/scroll_bar.h"
#include "ui/look/skin.h"
#include "ui/look/slider.h"

using namespace FX;

namespace {

// Paints scroll bars, progress bars, sliders, headers and drag corners from the shared pictures.
// The drawing hooks check pictures and style first and answer false before touching anything, so
// the widget can still fall back. After that they compose in an off-screen buffer, render it and
// copy it out; slider ticks and header captions are drawn onto the rendered image in between.
// progressChanged relies on the same chunk layout as drawProgressBar to repaint just the chunks
// that differ.
FXRectangle rect(int x, int y, int w, int h) {
  return FXRectangle(static_cast<FXshort>(x), static_cast<FXshort>(y), static_cast<FXshort>(w),
                     static_cast<FXshort>(h));
}

}  // namespace

bool FXKSkin::drawScrollbar(FXDC& dc, FXKScrollBar* bar, FXuint pressed, int thumbSize, int thumbPos) {
  const FXKPicture button = pictures_->picture(SKIN_SCROLL_BUTTON);
  const FXKPicture glyphs = pictures_->picture(SKIN_ARROWS);
  const bool horizontal = (bar->getScrollBarStyle() & SCROLLBAR_HORIZONTAL) != 0;
  const FXKPicture trough = pictures_->picture(horizontal ? SKIN_TROUGH_H : SKIN_TROUGH_V);
  const FXKPicture thumb = pictures_->picture(horizontal ? SKIN_THUMB_H : SKIN_THUMB_V);
  const FXKPicture grip = pictures_->picture(horizontal ? SKIN_GRIP_H : SKIN_GRIP_V);
  if (!button.valid() || !glyphs.valid() || !trough.valid() || !thumb.valid() || !grip.valid()) return false;

  const int w = bar->getWidth(), h = bar->getHeight();
  // Thickness and length along the bar, so that one layout serves both orientations.
  const int t = horizontal ? h : w, l = horizontal ? w : h;
  const bool enabled = bar->isEnabled(), hot = isHot(bar);
  // The state picks a row of the picture: disabled wins over pressed, and pressed over hot.
  // Hovering is known for the whole bar only, so its unpressed parts turn hot together.
  auto partState = [&](FXuint part) { return !enabled ? 3 : (pressed & part) ? 2 : hot ? 1 : 0; };
  // A run along the bar, as a rectangle.
  auto along = [&](int from, int length) { return horizontal ? rect(from, 0, length, t) : rect(0, from, t, length); };

  FXKPaintBuffer buffer(app_, w, h, bar->getBackColor());
  FXKPixelCanvas& canvas = buffer.canvas();
  // Trough and thumb appear only when the thumb is shorter than the room between the arrow
  // buttons. A bar 100 long and 15 thick leaves 70, so a thumb of 70 or more is not drawn.
  if (thumbSize < l - 2 * t) {
    const int troughRow = pictures_->rowHeight(horizontal ? SKIN_TROUGH_H : SKIN_TROUGH_V);
    const int thumbRow = pictures_->rowHeight(horizontal ? SKIN_THUMB_H : SKIN_THUMB_V);
    paintPictureFrame(canvas, along(t, thumbPos - t), trough,
                      stripRow(trough, partState(SCROLL_PART_TROUGH_BEFORE), troughRow));
    // thumbPos counts from the bar's start, first button included. With length 100, thickness 15
    // and a thumb of 20 at 30, the trough runs from 15 to 30 and from 50 to 85.
    paintPictureFrame(canvas, along(thumbPos + thumbSize, l - t - thumbPos - thumbSize), trough,
                      stripRow(trough, partState(SCROLL_PART_TROUGH_AFTER), troughRow));
    const int thumbState = partState(SCROLL_PART_THUMB);
    paintPictureFrame(canvas, along(thumbPos, thumbSize), thumb, stripRow(thumb, thumbState, thumbRow));
    // The grip, centred, at most half the thumb long.
    const int gripSide = pictures_->rowHeight(horizontal ? SKIN_GRIP_H : SKIN_GRIP_V);
    // A thumb of 12 cuts a grip of 8 down to 6 and starts it 3 pixels in; a thumb of 20 shows it
    // whole, 6 pixels in.
    const int length = std::min(gripSide, thumbSize / 2);
    const int across = (t - grip.width) / 2, start = thumbPos + (thumbSize - length) / 2;
    if (horizontal) {
      // The grip is cropped along the bar only: a horizontal one loses columns, a vertical one
      // rows.
      canvas.drawPicture(grip, 0, thumbState * gripSide, length, gripSide, start, across);
    } else {
      canvas.drawPicture(grip, 0, thumbState * gripSide, grip.width, length, across, start);
    }
  }
  // On a bar shorter than two square buttons each takes half the length, so they never overlap: 20
  // long and 15 thick gives 10 each.
  const int e = std::min(t, l / 2);
  const int buttonRow = pictures_->rowHeight(SKIN_SCROLL_BUTTON), glyphRow = pictures_->rowHeight(SKIN_ARROWS);
  const int glyphSide = std::min(glyphRow, e);
  // Each arrow has four consecutive rows in the glyph strip, one per state. The second arrow of a
  // horizontal bar, when hot, uses row 12 + 1 = 13.
  const int firstGlyph = horizontal ? 8 : 0, secondGlyph = horizontal ? 12 : 4;
  for (int which = 0; which < 2; ++which) {
    const int state = partState(which == 0 ? SCROLL_PART_FIRST_ARROW : SCROLL_PART_SECOND_ARROW);
    const int from = which == 0 ? 0 : l - e;
    const FXRectangle square = horizontal ? rect(from, 0, e, t) : rect(0, from, t, e);
    paintPictureFrame(canvas, square, button, stripRow(button, state, buttonRow));
    const int glyph = (which == 0 ? firstGlyph : secondGlyph) + state;
    canvas.drawPicture(glyphs, 0, glyph * glyphRow, glyphSide, glyphSide, square.x + (square.w - glyphSide) / 2,
                       square.y + (square.h - glyphSide) / 2);
  }
  buffer.render();
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::drawProgressBar(FXDC& dc, FXKProgressBar* bar) {
  const FXKPicture frame = pictures_->picture(SKIN_PROGRESS_FRAME);
  const FXKPicture chunk = pictures_->picture(SKIN_PROGRESS_CHUNK);
  if (!frame.valid() || !chunk.valid() || (bar->getBarStyle() & PROGRESSBAR_VERTICAL)) return false;
  const int w = bar->getWidth(), h = bar->getHeight();
  FXKPaintBuffer buffer(app_, w, h, app_->getBaseColor());
  paintShapeFrame(buffer.canvas(), rect(0, 0, w, h), frame, rect(0, 0, frame.width, frame.height));
  const ProgressChunks chunks = progressChunks(w, frame.width, chunk.width);
  const int drawn = chunks.drawn(bar->getProgress(), bar->getTotal());
  for (int i = 1; i <= drawn; ++i) {
    // Neighbouring chunks share a boundary, so rounding leaves neither gap nor overlap, only
    // widths that differ by a pixel: with inner width 194 and 24 chunks, the first spans 0 to 8
    // and the twelfth 88 to 97.
    const int start = chunks.end(i - 1), end = chunks.end(i);
    paintPictureFrame(buffer.canvas(), rect(chunks.corner + start, chunks.corner, end - start, h - 2 * chunks.corner),
                      chunk, rect(0, 0, chunk.width, chunk.height));
  }
  buffer.render();
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::progressChanged(FXKProgressBar* bar, FXuint value, FXuint old) {
  const FXKPicture frame = pictures_->picture(SKIN_PROGRESS_FRAME);
  const FXKPicture chunk = pictures_->picture(SKIN_PROGRESS_CHUNK);
  if (!frame.valid() || !chunk.valid() || (bar->getBarStyle() & PROGRESSBAR_VERTICAL)) return false;
  // Stored before the update, because the repaint reads the progress back from the bar. It is
  // needed even when no chunk changes, and it comes after the checks so that a false answer leaves
  // the bar untouched.
  bar->storeProgress(value);
  const ProgressChunks chunks = progressChunks(bar->getWidth(), frame.width, chunk.width);
  const int now = chunks.drawn(value, bar->getTotal()), before = chunks.drawn(old, bar->getTotal());
  if (now != before) {
    const int a = chunks.end(now), b = chunks.end(before);
    // Covers the strip between the old and new ends, whichever way the value moved. With 24 chunks
    // over 194 pixels and a total of 100, going from 50 to 55 adds the thirteenth chunk and
    // repaints 97 to 105.
    bar->update(chunks.corner + std::min(a, b), chunks.corner, std::abs(a - b), bar->getHeight() - 2 * chunks.corner);
  }
  return true;
}

bool FXKSkin::drawDragCorner(FXDC& dc, FXDragCorner* corner) {
  const FXKPicture grip = pictures_->picture(SKIN_DRAG_CORNER);
  if (!grip.valid()) return false;
  const int w = corner->getWidth(), h = corner->getHeight(), half = grip.width / 2;
  FXKPaintBuffer buffer(app_, w, h, corner->getBackColor());
  // Only the left half of the picture is used, centred in the corner.
  buffer.canvas().drawPicture(grip, 0, 0, half, grip.height, (w - half) / 2, (h - grip.height) / 2);
  buffer.render();
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::drawSlider(FXDC& dc, const FXRectangle&, FXKSlider* slider) {
  const FXuint style = slider->getSliderStyle();
  if (style & (SLIDER_VERTICAL | SLIDER_INSIDE_BAR)) return false;
  const int entry = (style & SLIDER_ARROW_UP) ? SKIN_SLIDER_UP : SKIN_SLIDER_DOWN;
  const FXKPicture thumb = pictures_->picture(entry);
  const FXKPicture groove = pictures_->picture(SKIN_SLIDER_GROOVE);
  if (!thumb.valid() || !groove.valid()) return false;
  const int w = slider->getWidth(), h = slider->getHeight(), b = slider->getBorderWidth();
  // Row 2 means focused here, not pressed, and hovering takes precedence over it.
  const int state = !slider->isEnabled() ? 3 : isHot(slider) ? 1 : slider->hasFocus() ? 2 : 0;

  FXKPaintBuffer buffer(app_, w, h, slider->getBackColor());
  paintPictureFrame(buffer.canvas(), rect(b, (h - 2 * b - groove.height) / 2, w - 2 * b, slider->getSlotSize()), groove,
                    rect(0, 0, groove.width, groove.height));
  paintPictureFrame(buffer.canvas(), slider->headRectangle(), thumb, stripRow(thumb, state, pictures_->rowHeight(entry)));
  // Rendering has to come before the ticks and frame, which are drawn on the image. The inner
  // block closes that drawing context before the image is copied.
  buffer.render();
  {
    FXDCWindow content(buffer.image());
    slider->drawTicks(content);
    slider->drawOwnFrame(content);
  }
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::drawHeader(FXDC& dc, const FXRectangle& exposed, FXKHeader* header) {
  if (header->getHeaderStyle() & HEADER_VERTICAL) return false;
  const FXKPicture item = pictures_->picture(SKIN_HEADER);
  const FXKPicture filler = pictures_->picture(SKIN_HEADER_FILLER);
  if (!item.valid() || !filler.valid()) return false;
  const int h = header->getHeight(), row = pictures_->rowHeight(SKIN_HEADER);
  const bool buttons = (header->getHeaderStyle() & HEADER_BUTTON) != 0;
  // Starts at the header's scroll position, so items scrolled off to the left have negative
  // coordinates.
  int x = header->getPosition();
  for (int i = 0; i < header->getNumItems(); ++i) {
    const int w = header->getItemSize(i);
    // Skips items that only touch the exposed area: for 50 to 150, one ending at 50 or starting at
    // 150 is not painted.
    if (w > 0 && x < exposed.x + exposed.w && x + w > exposed.x) {
      // The disabled row is 4 in this strip, and a press shows only on headers with the button
      // style.
      const int state = !header->isEnabled() ? 4 : (buttons && header->isItemPressed(i)) ? 2 : 0;
      // Each item has its own buffer, so its caption is laid out from 0, 0 and only the copy is
      // shifted to x.
      FXKPaintBuffer buffer(app_, w, h, header->getBackColor());
      paintPictureFrame(buffer.canvas(), rect(0, 0, w, h), item, stripRow(item, state, row));
      buffer.render();
      {
        FXDCWindow content(buffer.image());
        content.setForeground(header->getTextColor());
        header->drawItemCaption(content, i, 0, 0, w, h);
      }
      buffer.copyTo(dc, x, 0);
    }
    // Skipped items advance x too, or later ones would shift; a negative size counts as zero.
    x += std::max(w, 0);
  }
  // The filler takes what is left after the last item, or the full width when there are no items.
  if (x < header->getWidth()) {
    FXKPaintBuffer buffer(app_, header->getWidth() - x, h, header->getBackColor());
    paintPictureFrame(buffer.canvas(), rect(0, 0, header->getWidth() - x, h), filler,
                      rect(0, 0, filler.width, filler.height));
    buffer.render();
    buffer.copyTo(dc, x, 0);
  }
  return true;
}
