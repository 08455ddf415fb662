// progress_dialog.cpp --- FXKProgressDialog and FXKSimpleProgressDialog
#include "ui/dialogs/progress_dialog.h"

#include "library/fxwstring_fox.h"
#include "ui/app/korvane_app.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

// Shows a line of text with an optional bar, in a plain form and in one that holds the mouse while
// visible. The setters pass their change through applyToWindow. The simple form ties its mouse
// grab to show and hide, so each way of showing it has to take the grab and hiding has to release
// it.
FXIMPLEMENT(FXKProgressDialog, FXDialogBox, nullptr, 0)

FXDEFMAP(FXKSimpleProgressDialog) FXKSimpleProgressDialogMap[] = {
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKSimpleProgressDialog::onKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, 0, FXKSimpleProgressDialog::onKeyPress),
    FXMAPFUNC(SEL_CLOSE, 0, FXKSimpleProgressDialog::onClose),
};
FXIMPLEMENT(FXKSimpleProgressDialog, FXKProgressDialog, FXKSimpleProgressDialogMap,
            ARRAYNUMBER(FXKSimpleProgressDialogMap))

FXKProgressDialog::FXKProgressDialog(FXWindow* owner, const FXWString& title, FXuint options, FXint x, FXint y,
                                     FXint width, FXint height)
    : FXDialogBox(owner, toFXString(title), options & ~PROGRESSDIALOG_NOBAR, x, y, width, height, 10, 10, 10, 10, 4,
                  4) {
  // The single space gives the label the height of a text line before setText is first called.
  textLabel_ = new FXLabel(this, " ", nullptr, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X), 0, 0, 0, 0, 2, 2, 2, 2);
  if ((options & PROGRESSDIALOG_NOBAR) == 0) {
    bar_ = new FXKProgressBar(this, nullptr, 0, fxOptions(FRAME_SUNKEN, LAYOUT_FILL_X, LAYOUT_FIX_HEIGHT), 0, 0, 0, 20,
                              2, 2, 2, 2);
  }
}

void FXKProgressDialog::setProgress(FXuint value) {
  // A dialog built with PROGRESSDIALOG_NOBAR ignores progress, so callers need not check which
  // form they have.
  if (bar_ == nullptr) return;
  applyToWindow(this, [&] { bar_->setProgress(value); });
}

void FXKProgressDialog::setText(const FXWString& text) {
  applyToWindow(this, [&] { textLabel_->setText(toFXString(text)); });
}

FXKSimpleProgressDialog::FXKSimpleProgressDialog(FXWindow* owner, const FXWString& title, FXuint options, FXint x,
                                                 FXint y, FXint width, FXint height)
    : FXKProgressDialog(owner, title, options, x, y, width, height) {}

void FXKSimpleProgressDialog::show() {
  FXKProgressDialog::show();
  // Comes after show because X11 refuses a pointer grab on a window that is not viewable.
  grab();
}

void FXKSimpleProgressDialog::show(FXuint placement) {
  FXKProgressDialog::show(placement);
  grab();
}

void FXKSimpleProgressDialog::hide() {
  // The test lets hide be called on a dialog that holds no grab, such as one never shown.
  if (grabbed()) ungrab();
  FXKProgressDialog::hide();
}

// Serves presses and releases alike; not passing them to FXDialogBox keeps Escape from cancelling
// the dialog.
long FXKSimpleProgressDialog::onKeyPress(FXObject*, FXSelector, void*) { return 0; }

// Without a close box the window manager may still ask: nothing closes it.
long FXKSimpleProgressDialog::onClose(FXObject*, FXSelector, void*) { return 1; }
