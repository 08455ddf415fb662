// cached_picture.cpp --- pictures of the application's cache for the painters
#include "ui/look/cached_picture.h"

#include <algorithm>

#include "ui/app/korvane_app.h"

// Wraps icons from the application's cache as pictures for the painters, and trims strips to their
// first rows.
FXKPicture cachedPicture(FX::FXApp* app, const char* name, FX::FXuint options) {
  FXKorvaneApp* korvane = FXKorvaneApp::of(app);
  if (korvane == nullptr) return {};
  FX::FXIcon* icon = korvane->getIcon(name, PICTURE_DEFAULT, 0, true);
  if (icon == nullptr || icon->getData() == nullptr) return {};
  return {icon->getData(), icon->getWidth(), icon->getHeight(), options};
}

FXKPicture topRows(FXKPicture picture, int rows) {
  // Never enlarges: asking for 13 rows gives 13 of 52, but 10 of 10.
  picture.height = std::min(picture.height, rows);
  return picture;
}
