// finish_dialog.cpp --- FXKFinishDialog layout
#include "ui/dialogs/finish_dialog.h"

#include "library/fxwstring_fox.h"
#include "ui/app/korvane_app.h"
#include "ui/app/ui_texts.h"
#include "ui/look/button.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

FXIMPLEMENT(FXKFinishDialog, FXDialogBox, nullptr, 0)

FXKFinishDialog::FXKFinishDialog(FXWindow* owner, const FXWString& title, const FXWString& text, FXIcon* banner)
    : FXDialogBox(owner, toFXString(title), DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | DECOR_MENU, 0, 0, 0, 0, 10, 10,
                  10, 10, 4, 4) {
  FXKorvaneApp* app = FXKorvaneApp::of(getApp());
  FXIcon* logo = nullptr;
  FXIcon* congratulation = nullptr;
  if (app != nullptr) {
    if (banner == nullptr) banner = app->getIcon("banner.png", 0, 0, true);
    logo = app->getIcon("korvane.png", 0, 0, true);
    congratulation = app->getIcon("congratulation.png", 0, 0, true);
  }
  auto* row = new FXHorizontalFrame(this, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  // The banner keeps its picture's width. Sharing the width with the text
  // (whose natural width is its longest paragraph) left it a sliver.
  bannerColumn_ = new FXVerticalFrame(row, fxOptions(FRAME_LINE, LAYOUT_FILL_Y), 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  new FXLabel(bannerColumn_, "", banner, LABEL_NORMAL, 0, 0, 0, 0, 2, 2, 2, 2);
  new FXLabel(bannerColumn_, "", logo, LABEL_NORMAL, 0, 0, 0, 0, 2, 2, 2, 2);
  auto* right = new FXVerticalFrame(row, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  new FXLabel(right, "", congratulation, ICON_BEFORE_TEXT, 0, 0, 0, 0, 2, 2, 2, 2);
  // The text takes the height left above the button: at its one-line natural
  // height a report of several lines showed only its first few behind a bar.
  auto* view = new FXKTextView(right, nullptr, 0, LAYOUT_FILL_X | LAYOUT_FILL_Y | TEXTVIEW_BASECOLOR | TEXTVIEW_JUSTIFY);
  view->setText(text);
  buttonRow_ = new FXHorizontalFrame(right, PACK_UNIFORM_WIDTH | PACK_UNIFORM_HEIGHT | LAYOUT_BOTTOM | LAYOUT_RIGHT, 0,
                                     0, 0, 0, 0, 0, 0, 0, 4, 4);
  new FXKButton(buttonRow_, toFXString(uiText(UiText::Exit)), nullptr, this, ID_ACCEPT, BUTTON_NORMAL | BUTTON_DEFAULT,
               0, 0, 0, 0, 20, 20, 2, 2);
}

void FXKFinishDialog::setBannerColor(FXColor colour) {
  bannerColumn_->setBackColor(colour);
  for (FXWindow* child = bannerColumn_->getFirst(); child != nullptr; child = child->getNext()) {
    child->setBackColor(colour);
  }
}
