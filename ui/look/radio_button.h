// radio_button.h --- FXKRadioButton: a radio button drawn by the look, with the look's box size
#pragma once

#include "ui/look/box_label.h"

class FXKRadioButton : public FXKBoxLabelOf<FX::FXRadioButton, CHECK_KIND_RADIO> {
  FXDECLARE(FXKRadioButton)

 public:
  FXKRadioButton(FX::FXComposite* parent, const FX::FXString& text, FX::FXObject* target = nullptr,
                 FX::FXSelector selector = 0, FX::FXuint options = FX::RADIOBUTTON_NORMAL, FX::FXint x = 0,
                 FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
                 FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
                 FX::FXint padBottom = FX::DEFAULT_PAD);

  // With wrapping on (off at construction), the label breaks between words
  // where it would pass the room its parent has, and the button asks for
  // the height of the lines it then has.
  void setWrapping(bool on);
  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;

 protected:
  FXKRadioButton() = default;

 private:
  // Breaks the label for the room the parent has now; true when that
  // changed the lines.
  bool wrap();

  bool wrapping_ = false;
  FX::FXString whole_;  // the label as given
  FX::FXString shown_;  // the label as last broken
};
