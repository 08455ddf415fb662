// text_field.h --- FXKTextField: a text field whose frame the look may draw
#pragma once

#include <fx.h>

class FXKTextField : public FX::FXTextField {
  FXDECLARE(FXKTextField)

 public:
  FXKTextField(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr,
               FX::FXSelector selector = 0, FX::FXuint options = FX::TEXTFIELD_NORMAL, FX::FXint x = 0,
               FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
               FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
               FX::FXint padBottom = FX::DEFAULT_PAD);

  // The toolkit draws frame and text in one handler: the look's frame is
  // drawn over the toolkit's once the text is there.
  long onPaint(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKTextField() = default;
};
