// about_box.h --- the About box: product name, version and build in a message box
#pragma once

#include <fx.h>

#include "library/fxwstring.h"

namespace about_flag {
constexpr FX::FXuint kRegistered = 0x1;  // "®" after the name in the text
constexpr FX::FXuint kVersion = 0x2;     // the version text
}  // namespace about_flag

struct AboutTexts {
  FXWString title;
  FXWString text;
};

// Title and mark-up text of the About box.
AboutTexts aboutTexts(const char16_t* productName, FX::FXuint flags, int versionMajor, int versionMinor, int build);

// Shows the About box modally, centred on the screen. GUI thread only.
void showAboutBox(FX::FXWindow* owner, const char16_t* productName, FX::FXuint flags, int versionMajor,
                  int versionMinor, int build, FX::FXIcon* icon);
