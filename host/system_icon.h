// system_icon.h --- a toolkit icon with the pixels of a system icon
#pragma once

#include <fx.h>

#include "platform/win32/shell_info.h"
#include "platform/win32/types.h"

// A new toolkit icon (owned by the caller, not yet made on the display)
// holding a copy of the icon's pixels; null when the icon has none. The
// system icon stays the caller's.
FX::FXIcon* make_icon(FX::FXApp* app, HICON handle);

// A new toolkit icon with the pixels of the image at `index` of a shell image
// list (ImageList_GetIcon, normal style), or null.
FX::FXIcon* make_image_list_icon(FX::FXApp* app, HIMAGELIST list, int index);
