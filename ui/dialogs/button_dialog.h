// button_dialog.h --- FXKDialog: a modal dialog whose content the caller builds, over a row of standard buttons
//
// Pressing a button ends the modal loop with its value; derived dialogs may
// veto OK, Cancel and More... and react to Help and Retry. Cancel, Escape and
// the window manager's close all go through canCancel.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"

namespace dlg {
// Button flags (pairs: the second bit makes the button a default candidate).
constexpr FX::FXuint kCancel = 0x1, kCancelDefault = 0x2;
constexpr FX::FXuint kOk = 0x4, kOkDefault = 0x8;
constexpr FX::FXuint kHelp = 0x10;
constexpr FX::FXuint kRetry = 0x20, kRetryDefault = 0x40;
constexpr FX::FXuint kDismount = 0x80;
constexpr FX::FXuint kReboot = 0x100;
constexpr FX::FXuint kMore = 0x200;
// Results of execute.
constexpr FX::FXuint kResultCancel = 0;
constexpr FX::FXuint kResultOk = 4;
constexpr FX::FXuint kResultRetry = 32;
constexpr FX::FXuint kResultDismount = 128;
constexpr FX::FXuint kResultReboot = 256;
constexpr FX::FXuint kResultMore = 512;
}  // namespace dlg

class FXKDialog : public FX::FXDialogBox {
  FXDECLARE(FXKDialog)

 public:
  enum {
    ID_OK = FX::FXDialogBox::ID_LAST,
    ID_RETRY,
    ID_DISMOUNT,
    ID_REBOOT,
    ID_CANCELBUTTON,
    ID_HELP,
    ID_MORE,
    ID_LAST
  };

  FXKDialog(FX::FXWindow* owner, const char16_t* caption,
            FX::FXuint options = FX::DECOR_TITLE | FX::DECOR_CLOSE | FX::DECOR_BORDER);

  // Builds the button row in `parent` (the dialog when null).
  void addButtons(FX::FXuint flags, bool rightAligned, FX::FXComposite* parent = nullptr);

  // Gives the Reboot button the keyboard focus once the dialog is on screen.
  void create() override;

  virtual bool canAccept() { return true; }
  virtual bool canCancel() { return true; }
  virtual bool canMore() { return false; }
  virtual void onHelp() {}
  virtual void onRetry() {}

  FX::FXButton* okButton() const { return okButton_; }
  FX::FXButton* cancelButton() const { return cancelButton_; }
  FX::FXButton* rebootButton() const { return rebootButton_; }

  long onCmdButton(FX::FXObject*, FX::FXSelector, void*);
  long onCancel(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKDialog() = default;

 private:
  void close(FX::FXuint value);

  FX::FXButton* okButton_ = nullptr;
  FX::FXButton* cancelButton_ = nullptr;
  FX::FXButton* rebootButton_ = nullptr;
};
