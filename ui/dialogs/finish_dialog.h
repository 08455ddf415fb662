// finish_dialog.h --- FXKFinishDialog: the closing report of a wizard's successful work
//
// execute answers 1 for Exit and 0 when the dialog is closed.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"

class FXKTextView;

class FXKFinishDialog : public FX::FXDialogBox {
  FXDECLARE(FXKFinishDialog)

 public:
  // A null `banner` shows "banner.png" of the application's pictures.
  FXKFinishDialog(FX::FXWindow* owner, const FXWString& title, const FXWString& text, FX::FXIcon* banner = nullptr);

  void setBannerColor(FX::FXColor colour);
  FX::FXHorizontalFrame* buttonRow() const { return buttonRow_; }
  FX::FXVerticalFrame* bannerColumn() const { return bannerColumn_; }

 protected:
  FXKFinishDialog() = default;

 private:
  FX::FXHorizontalFrame* buttonRow_ = nullptr;
  FX::FXVerticalFrame* bannerColumn_ = nullptr;
};
