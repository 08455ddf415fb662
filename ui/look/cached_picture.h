// cached_picture.h --- a picture of the application's cache as the painters read it
#pragma once

#include <fx.h>

#include "ui/look/pixel_canvas.h"

// The resource picture `name` from the application's picture cache (kept on
// the client), with the painters' options `options`; invalid when the
// application has no cache or the picture cannot be read.
FXKPicture cachedPicture(FX::FXApp* app, const char* name, FX::FXuint options);

// The top `rows` pixel rows of a strip picture (a strip's first state).
FXKPicture topRows(FXKPicture picture, int rows);
