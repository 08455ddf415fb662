// frame_painters.h --- nine-part frames: a small picture painted as a frame of any size
//
// Both painters copy the four corners of the source rectangle at their natural
// size, stretch the four edges by repeating single rows or columns and fill
// the middle with one colour. Corner size: half of the smallest of source,
// picture and destination (integer halves). Nothing scales a picture, so the
// cost grows with the corner size, not with the destination.
#pragma once

#include "ui/look/pixel_canvas.h"

// Part-mask bits of paintPictureFrame.
constexpr FX::FXuint FRAME_PART_LEFT = 0x01;
constexpr FX::FXuint FRAME_PART_TOP = 0x02;
constexpr FX::FXuint FRAME_PART_RIGHT = 0x04;
constexpr FX::FXuint FRAME_PART_BOTTOM = 0x08;
constexpr FX::FXuint FRAME_PART_MIDDLE = 0x10;
constexpr FX::FXuint FRAME_PART_ALL = 0x1F;

// Edges and middle take their colours from the picture (through the canvas's
// background colour when the picture has alpha). A corner is drawn when both
// of its edges are in `parts`. Paints nothing when the corner would be
// narrower or lower than 2, or when a rectangle is empty or leaves the picture.
void paintPictureFrame(FXKPixelCanvas& dc, const FX::FXRectangle& dest, const FXKPicture& picture,
                       const FX::FXRectangle& source, FX::FXuint parts = FRAME_PART_ALL);

// The corners carry the shape (a mask picture is painted in the foreground
// colour); edges and middle repeat what the corners left on the target.
// Ignores the clip rectangle while it paints. Paints nothing when a corner
// would be empty.
void paintShapeFrame(FXKPixelCanvas& dc, const FX::FXRectangle& dest, const FXKPicture& picture,
                     const FX::FXRectangle& source);

// Row `state` of a strip of equal rows `rowHeight` high, as a source rectangle.
FX::FXRectangle stripRow(const FXKPicture& picture, int state, int rowHeight);
