// frame_painters.cpp --- paintPictureFrame and paintShapeFrame
#include "ui/look/frame_painters.h"

#include <algorithm>

using namespace FX;

namespace {

// Paints a small picture as a frame of any size, in two ways. Both painters check their
// rectangles, work out one corner size and then use the canvas's foreground as a pen, which they
// put back before they return. paintPictureFrame looks up edge and middle colours in the picture,
// so it can paint a subset of the parts. paintShapeFrame reads those colours back from the canvas,
// so a corner must be on the canvas before the edges that repeat it.
struct Corner {
  int w;
  int h;
};

// Halving the destination as well keeps opposite corners from overlapping. A 16 x 16 source in a
// 16 x 64 picture on a 100 x 10 destination gives min(8, 8, 50) = 8 wide and min(8, 32, 5) = 5
// high.
Corner cornerSize(const FXRectangle& dest, const FXKPicture& picture, const FXRectangle& source) {
  return {std::min({source.w / 2, picture.width / 2, dest.w / 2}),
          std::min({source.h / 2, picture.height / 2, dest.h / 2})};
}

// Must hold before a pixel is read, because FXKPicture::at does no bounds check.
bool usable(const FXRectangle& dest, const FXKPicture& picture, const FXRectangle& source) {
  return dest.w > 0 && dest.h > 0 && picture.valid() && picture.contains(source);
}

// Draws a corner of the picture in its prepared colours (alpha already
// blended against the background).
void drawPrepared(FXKPixelCanvas& dc, const FXKPicture& picture, int sx, int sy, int w, int h, int dx, int dy) {
  const FXColor saved = dc.getForeground();
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      dc.setForeground(dc.pictureColor(picture, sx + i, sy + j));
      dc.fillRectangle(dx + i, dy + j, 1, 1);
    }
  }
  dc.setForeground(saved);
}

}  // namespace

// State 2 with rows 21 high starts at y = 42. A state past the last row gives a rectangle outside
// the picture, which usable() rejects, so the painters then draw nothing.
FXRectangle stripRow(const FXKPicture& picture, int state, int rowHeight) {
  return FXRectangle(0, static_cast<FXshort>(state * rowHeight), static_cast<FXshort>(picture.width),
                     static_cast<FXshort>(rowHeight));
}

void paintPictureFrame(FXKPixelCanvas& dc, const FXRectangle& R, const FXKPicture& P, const FXRectangle& S,
                       FXuint parts) {
  if (parts == 0 || !usable(R, P, S)) return;
  const auto [cw, ch] = cornerSize(R, P, S);
  if (cw < 2 || ch < 2) return;
  const int right = R.x + R.w, bottom = R.y + R.h;
  const FXColor saved = dc.getForeground();
  auto colour = [&](int x, int y) { dc.setForeground(dc.pictureColor(P, x, y)); };

  if (parts & FRAME_PART_LEFT) {
    // Starts one column inside the corner's width: with cw = 8 it paints columns 8 to 0. On a
    // destination wider than two corners, the middle fill below covers that extra column if it is
    // asked for.
    for (int i = cw; i >= 0; --i) {
      colour(S.x + i, S.y + ch);
      dc.drawLine(R.x + i, R.y + ch, R.x + i, bottom - ch);
    }
    // Each edge's branch owns one corner (left: top left, right: bottom right, top: top right,
    // bottom: bottom left), so no corner is painted twice.
    if (parts & FRAME_PART_TOP) drawPrepared(dc, P, S.x, S.y, cw, ch, R.x, R.y);
  }
  if (parts & FRAME_PART_RIGHT) {
    for (int i = 0; i < cw; ++i) {
      colour(S.x + S.w - cw + i, S.y + S.h - ch);
      dc.drawLine(right - cw + i, R.y + ch, right - cw + i, bottom - ch);
    }
    if (parts & FRAME_PART_BOTTOM) drawPrepared(dc, P, S.x + S.w - cw, S.y + S.h - ch, cw, ch, right - cw, bottom - ch);
  }
  if (parts & FRAME_PART_TOP) {
    for (int j = ch; j >= 0; --j) {
      colour(S.x + cw, S.y + j);
      dc.drawLine(R.x + cw, R.y + j, right - cw, R.y + j);
    }
    if (parts & FRAME_PART_RIGHT) drawPrepared(dc, P, S.x + S.w - cw, S.y, cw, ch, right - cw, R.y);
  }
  if (parts & FRAME_PART_BOTTOM) {
    for (int j = 0; j < ch; ++j) {
      colour(S.x + S.w - cw, S.y + S.h - ch + j);
      dc.drawLine(R.x + cw, bottom - ch + j, right - cw, bottom - ch + j);
    }
    if (parts & FRAME_PART_LEFT) drawPrepared(dc, P, S.x, S.y + S.h - ch, cw, ch, R.x, bottom - ch);
  }
  if (parts & FRAME_PART_MIDDLE) {
    colour(S.x + cw, S.y + ch);
    dc.fillRectangle(R.x + cw, R.y + ch, R.w - 2 * cw, R.h - 2 * ch);
  }
  dc.setForeground(saved);
}

void paintShapeFrame(FXKPixelCanvas& dc, const FXRectangle& R, const FXKPicture& P, const FXRectangle& S) {
  if (!usable(R, P, S)) return;
  const auto [cw, ch] = cornerSize(R, P, S);
  if (cw < 1 || ch < 1) return;
  const int right = R.x + R.w, bottom = R.y + R.h;
  const FXColor saved = dc.getForeground();
  const FXRectangle savedClip = dc.getClipRectangle();
  // The edges copy pixels that the corners leave on the canvas; a clip that cut a corner off would
  // make them repeat whatever was there before.
  dc.clearClipRectangle();
  auto target = [&](int x, int y) { dc.setForeground(dc.readPixel(x, y)); };

  // The extra row and column are the seeds: row ch is repeated downwards for the left edge, column
  // cw to the right for the top edge.
  dc.drawPicture(P, S.x, S.y, cw + 1, ch + 1, R.x, R.y);
  for (int x = R.x + cw; x >= R.x; --x) {
    target(x, R.y + ch);
    dc.drawLine(x, R.y + ch + 1, x, bottom - ch);
  }
  for (int y = R.y + ch; y >= R.y; --y) {
    target(R.x + cw, y);
    dc.drawLine(R.x + cw + 1, y, right - cw, y);
  }

  // target() has changed the foreground, and a mask picture is painted in it, so the caller's
  // colour must be back before the next corners.
  dc.setForeground(saved);
  dc.drawPicture(P, S.x + S.w - cw, S.y, cw, ch, right - cw, R.y);
  dc.drawPicture(P, S.x + S.w - cw - 1, S.y + S.h - ch - 1, cw + 1, ch + 1, right - cw - 1, bottom - ch - 1);
  for (int x = right - cw; x < right; ++x) {
    target(x, bottom - ch - 1);
    dc.drawLine(x, R.y + ch, x, bottom - ch - 1);
  }
  for (int y = bottom - ch; y < bottom; ++y) {
    target(right - cw - 1, y);
    dc.drawLine(R.x + cw, y, right - cw - 1, y);
  }

  dc.setForeground(saved);
  dc.drawPicture(P, S.x, S.y + S.h - ch, cw, ch, R.x, bottom - ch);
  // This pixel came with the first corner's extra row and column, and the edge loops start one
  // pixel beyond it.
  target(R.x + cw, R.y + ch);
  dc.fillRectangle(R.x + cw, R.y + ch, R.w - 2 * cw, R.h - 2 * ch);

  dc.setForeground(saved);
  dc.setClipRectangle(savedClip);
}
