// system_icon.cpp --- toolkit icons from the pixels of system icons
#include "host/system_icon.h"

#include "platform/win32/processes.h"

// Turns system icons into toolkit icons by copying their pixels into a buffer that the new icon
// takes over. The image list variant fetches a temporary system icon, converts it the same way and
// destroys it.
FX::FXIcon* make_icon(FX::FXApp* app, HICON handle) {
  const IconImage* image = win32::IconPixels(handle);
  if (app == nullptr || image == nullptr || image->width <= 0 || image->height <= 0) return nullptr;
  auto* icon = new FX::FXIcon(app, nullptr, 0, 0, image->width, image->height);
  FX::FXColor* pixels = nullptr;
  if (!FXMALLOC(&pixels, FX::FXColor, image->pixels.size())) {
    delete icon;
    return nullptr;
  }
  for (size_t i = 0; i < image->pixels.size(); ++i) pixels[i] = image->pixels[i];
  // IMAGE_OWNED makes the icon free the buffer itself, which is why it comes from FXMALLOC.
  icon->setData(pixels, FX::IMAGE_OWNED, image->width, image->height);
  return icon;
}

FX::FXIcon* make_image_list_icon(FX::FXApp* app, HIMAGELIST list, int index) {
  HICON handle = ImageList_GetIcon(list, index, ILD_NORMAL);
  if (handle == nullptr) return nullptr;
  FX::FXIcon* icon = make_icon(app, handle);
  // ImageList_GetIcon hands out a new icon that the caller must destroy, whether or not the
  // conversion worked.
  DestroyIcon(handle);
  return icon;
}
