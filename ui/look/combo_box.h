// combo_box.h --- FXKComboBox: a combo box whose field frame and arrow button the look draws
//
// Its drop-down list (and that list's scroll bars) is the toolkit's own and
// keeps the toolkit's look.
#pragma once

#include <fx.h>

class FXKComboBox : public FX::FXComboBox {
  FXDECLARE(FXKComboBox)

 public:
  FXKComboBox(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr,
              FX::FXSelector selector = 0, FX::FXuint options = FX::COMBOBOX_NORMAL, FX::FXint x = 0,
              FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
              FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
              FX::FXint padBottom = FX::DEFAULT_PAD);

  long onPaint(FX::FXObject*, FX::FXSelector, void*);

  FX::FXMenuButton* arrowButton() const { return button; }

 protected:
  FXKComboBox() = default;
};
