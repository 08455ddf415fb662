// progress_dialog.h --- small progress windows: one text line and an optional bar
//
// FXKSimpleProgressDialog is the one the programs show: while visible it
// takes all mouse input of the program and ignores the keyboard, so that the
// user cannot work elsewhere without a modal loop. The setters may be called
// from any thread; they return once the change is applied, and do nothing
// when the dialog has no native window.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"
#include "ui/look/progress_bar.h"

// Build no progress bar (the system's own bit, never passed to the toolkit).
constexpr FX::FXuint PROGRESSDIALOG_NOBAR = 0x10000000;

class FXKProgressDialog : public FX::FXDialogBox {
  FXDECLARE(FXKProgressDialog)

 public:
  FXKProgressDialog(FX::FXWindow* owner, const FXWString& title, FX::FXuint options, FX::FXint x = 0, FX::FXint y = 0,
                    FX::FXint width = 0, FX::FXint height = 0);

  void setProgress(FX::FXuint value);
  void setText(const FXWString& text);

  FX::FXLabel* textLabel() const { return textLabel_; }
  FXKProgressBar* bar() const { return bar_; }

 protected:
  FXKProgressDialog() = default;

 private:
  FX::FXLabel* textLabel_ = nullptr;
  FXKProgressBar* bar_ = nullptr;
};

class FXKSimpleProgressDialog : public FXKProgressDialog {
  FXDECLARE(FXKSimpleProgressDialog)

 public:
  FXKSimpleProgressDialog(FX::FXWindow* owner, const FXWString& title, FX::FXuint options, FX::FXint x = 0,
                          FX::FXint y = 0, FX::FXint width = 0, FX::FXint height = 0);

  void show() override;
  void show(FX::FXuint placement) override;
  void hide() override;

  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onClose(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKSimpleProgressDialog() = default;
};
