// menu_button.h --- FXKMenuButton: a menu button (the arrow of a combo box) drawn by the look
#pragma once

#include <fx.h>

#include "ui/toolkit/fx_options.h"

class FXKMenuButton : public FX::FXMenuButton {
  FXDECLARE(FXKMenuButton)

 public:
  FXKMenuButton(FX::FXComposite* parent, const FX::FXString& text, FX::FXIcon* icon = nullptr,
                FX::FXPopup* popup = nullptr,
                FX::FXuint options = fxOptions(FX::JUSTIFY_NORMAL, FX::ICON_BEFORE_TEXT, FX::MENUBUTTON_DOWN),
                FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
                FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
                FX::FXint padBottom = FX::DEFAULT_PAD);

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onEnter(FX::FXObject*, FX::FXSelector, void*);
  long onLeave(FX::FXObject*, FX::FXSelector, void*);

  // Whether its menu is shown.
  bool menuShown() const { return state != 0; }

 protected:
  FXKMenuButton() = default;
};
