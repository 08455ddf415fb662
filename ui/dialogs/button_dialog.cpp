// button_dialog.cpp --- FXKDialog buttons and their answers
#include "ui/dialogs/button_dialog.h"

#include "library/fxwstring_fox.h"
#include "ui/app/ui_texts.h"
#include "ui/look/button.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

// Turns button presses and close requests into the end of a modal loop, with one result value per
// button. Each button sends its id to the dialog, where the map picks the handler and the virtual
// can... hooks may refuse before close() hands the value back. The ID_OK to ID_MORE range also
// covers ID_CANCELBUTTON, so the cancel entry must stay ahead of it: the first matching entry
// wins.
FXDEFMAP(FXKDialog) FXKDialogMap[] = {
    FXMAPFUNC(SEL_CLOSE, 0, FXKDialog::onCancel),
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, FXKDialog::onCancel),
    FXMAPFUNC(SEL_COMMAND, FXKDialog::ID_CANCELBUTTON, FXKDialog::onCancel),
    FXMAPFUNCS(SEL_COMMAND, FXKDialog::ID_OK, FXKDialog::ID_MORE, FXKDialog::onCmdButton),
};
FXIMPLEMENT(FXKDialog, FXDialogBox, FXKDialogMap, ARRAYNUMBER(FXKDialogMap))

FXKDialog::FXKDialog(FXWindow* owner, const char16_t* caption, FXuint options)
    : FXDialogBox(owner, caption != nullptr ? toFXString(FXWString(caption)) : FXString(), options, 0, 0, 0, 0, 10,
                  10, 10, 10, 4, 4) {}

void FXKDialog::addButtons(FXuint flags, bool rightAligned, FXComposite* parent) {
  if (parent == nullptr) parent = this;
  FXHorizontalFrame* row = rightAligned ? new FXHorizontalFrame(parent, fxOptions(LAYOUT_RIGHT, PACK_UNIFORM_WIDTH), 0,
                                                                0, 0, 0, 0, 0, 10, 10, 4, 4)
                                        : new FXHorizontalFrame(parent, fxOptions(LAYOUT_FILL_X, PACK_UNIFORM_WIDTH), 0,
                                                                0, 0, 0, 20, 20, 10, 10, 4, 4);
  // Centring needs spare width, which only the row that fills the dialog has; the right-hand row
  // is just as wide as its buttons.
  const FXuint place = rightAligned ? 0 : LAYOUT_CENTER_X;
  struct Spec {
    FXuint bits;
    FXuint defaultBit;
    UiText label;
    FXSelector id;
  };
  // Table order is the order in the row. Either bit of a pair builds the button: kOkDefault (0x8)
  // alone matches the mask 0xC and gives a default OK, kOk (0x4) alone a plain one.
  const Spec specs[] = {
      {dlg::kOk | dlg::kOkDefault, dlg::kOkDefault, UiText::Ok, ID_OK},
      {dlg::kRetry | dlg::kRetryDefault, dlg::kRetryDefault, UiText::Retry, ID_RETRY},
      {dlg::kDismount, 0, UiText::Dismount, ID_DISMOUNT},
      {dlg::kReboot, 0, UiText::Reboot, ID_REBOOT},
      {dlg::kCancel | dlg::kCancelDefault, dlg::kCancelDefault, UiText::Cancel, ID_CANCELBUTTON},
      {dlg::kHelp, 0, UiText::Help, ID_HELP},
      {dlg::kMore, 0, UiText::More, ID_MORE},
  };
  for (const Spec& s : specs) {
    if ((flags & s.bits) == 0) continue;
    FXuint look = BUTTON_NORMAL | place | ((flags & s.defaultBit) != 0 && s.defaultBit != 0 ? BUTTON_DEFAULT : 0);
    auto* button = new FXKButton(row, toFXString(uiText(s.label)), nullptr, this, s.id, look, 0, 0, 0, 0, 20, 20, 2, 2);
    if (s.id == ID_OK) okButton_ = button;
    if (s.id == ID_CANCELBUTTON) cancelButton_ = button;
    if (s.id == ID_REBOOT) {
      rebootButton_ = button;
      button->setInitial(TRUE);
    }
  }
}

void FXKDialog::create() {
  FXDialogBox::create();
  if (rebootButton_ != nullptr) rebootButton_->setFocus();
}

// The value given to stopModal is what execute returns to the caller.
void FXKDialog::close(FXuint value) {
  getApp()->stopModal(this, static_cast<FXint>(value));
  hide();
}

long FXKDialog::onCmdButton(FXObject*, FXSelector sel, void*) {
  switch (FXSELID(sel)) {
    case ID_OK:
      if (canAccept()) close(dlg::kResultOk);
      break;
    case ID_RETRY:
      // Runs while the modal loop is still active, before the result is set.
      onRetry();
      close(dlg::kResultRetry);
      break;
    case ID_DISMOUNT:
      close(dlg::kResultDismount);
      break;
    case ID_REBOOT:
      close(dlg::kResultReboot);
      break;
    case ID_HELP:
      // Help leaves the dialog open and gives no result.
      onHelp();
      break;
    case ID_MORE:
      if (canMore()) close(dlg::kResultMore);
      break;
    default:
      break;
  }
  return 1;
}

// A refusal still returns 1, so the request counts as handled and the dialog stays up.
long FXKDialog::onCancel(FXObject*, FXSelector, void*) {
  if (canCancel()) close(dlg::kResultCancel);
  return 1;
}
