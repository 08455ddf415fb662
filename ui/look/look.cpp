// look.cpp --- reaching the application's look
#include "ui/look/look.h"

#include "ui/app/korvane_app.h"

// Hands out the application's look, or null, which callers must test for before asking anything.
FXKLook* lookOf(FX::FXApp* app) {
  FXKorvaneApp* korvane = FXKorvaneApp::of(app);
  return korvane != nullptr ? korvane->look() : nullptr;
}

bool skinFitsDepth(FX::FXuint depth) { return depth >= 9; }
