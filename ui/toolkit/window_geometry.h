// window_geometry.h --- saving and restoring a top-level window's place and size in the settings
//
// The system's own top-level classes call these with a section of their
// own; entries "X", "Y", "Width" and "Height" are integers of that section.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"
#include "library/settings.h"

struct WindowGeometry {
  FX::FXint x, y, width, height;
};

// Whether a stored geometry can be used on a screen of this size: both sides
// in 1..32767 and some part of the window on the screen.
bool usableGeometry(const WindowGeometry& g, FX::FXint screenWidth, FX::FXint screenHeight);

// Writes the window's geometry; nothing for an empty section.
void saveWindowGeometry(FXKRegistry& settings, const FXWString& section, FX::FXWindow* window);

// Reads the four entries; when all are there, numeric and usable, sets the
// window's place and size directly (before its native window is made) and
// answers true. Otherwise nothing changes.
bool restoreWindowGeometry(FXKRegistry& settings, const FXWString& section, FX::FXWindow* window);
