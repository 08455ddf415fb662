// strip_icon.cpp --- cutting a cached strip picture to its first state
#include "ui/widgets/strip_icon.h"

#include "ui/app/korvane_app.h"

FX::FXIcon* stripIcon(FX::FXApp* app, const char* name, int rows) {
  FXKorvaneApp* korvane = FXKorvaneApp::of(app);
  if (korvane == nullptr) return nullptr;
  FX::FXIcon* icon = korvane->getIcon(name, 0, FXRGBA(0, 0, 0, 255), true);
  if (icon != nullptr && !icon->id() && icon->getHeight() > rows) icon->crop(0, 0, icon->getWidth(), rows);
  return icon;
}
