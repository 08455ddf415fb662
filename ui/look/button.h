// button.h --- FXKButton: a push button that asks the look before it draws
#pragma once

#include <fx.h>

class FXKButton : public FX::FXButton {
  FXDECLARE(FXKButton)

 public:
  FXKButton(FX::FXComposite* parent, const FX::FXString& text, FX::FXIcon* icon = nullptr,
            FX::FXObject* target = nullptr, FX::FXSelector selector = 0, FX::FXuint options = FX::BUTTON_NORMAL,
            FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
            FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
            FX::FXint padBottom = FX::DEFAULT_PAD);

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onEnter(FX::FXObject*, FX::FXSelector, void*);
  long onLeave(FX::FXObject*, FX::FXSelector, void*);

  // For the look: icon and label at the toolkit's places (shifted while
  // pressed), the label engraved when disabled, and the focus rectangle one
  // pixel around the label.
  void drawContent(FX::FXDCWindow& dc);

 protected:
  FXKButton() = default;
};
