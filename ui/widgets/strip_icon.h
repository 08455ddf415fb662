// strip_icon.h --- the first state of a strip picture as a list icon
#pragma once

#include <fx.h>

// The top `rows` pixel rows of the resource picture `name` (states stacked
// vertically), from the application's icon cache, which owns it; null when
// the application has no cache. Cut once, before the icon is made on the display.
FX::FXIcon* stripIcon(FX::FXApp* app, const char* name, int rows);
