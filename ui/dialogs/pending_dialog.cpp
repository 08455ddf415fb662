// pending_dialog.cpp --- FXKPendingDialog layout, setters and the time-left label
#include "ui/dialogs/pending_dialog.h"

#include "library/fxwstring_fox.h"
#include "ui/app/korvane_app.h"
#include "ui/app/ui_texts.h"
#include "ui/look/button.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

// Shows the progress of one operation and of the whole job, with a time-left text, while other
// threads do the work. The constructor builds the widgets once; the setters then reach them
// through applyToWindow, and setTotalProgress also feeds the estimator that words the time left.
// Requests to cancel meet in the ID_CANCEL handler, which a derived class can replace through its
// own message map. The banner column and the Cancel button are optional, and their pointers stay
// null when they are not built.
FXDEFMAP(FXKPendingDialog) FXKPendingDialogMap[] = {
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKPendingDialog::onKeyPress),
    FXMAPFUNC(SEL_CLOSE, 0, FXKPendingDialog::onClose),
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, FXKPendingDialog::onCmdCancel),
};
FXIMPLEMENT(FXKPendingDialog, FXDialogBox, FXKPendingDialogMap, ARRAYNUMBER(FXKPendingDialogMap))

namespace {

constexpr FXint kBodyWidth = 370;
constexpr FXint kBodyHeight = 400;

}  // namespace

// The start time is read from std::time directly, because a virtual now() called during
// construction would not reach a derived class's override.
FXKPendingDialog::FXKPendingDialog(FXWindow* owner, const FXWString& title, FXuint options, FXint x, FXint y,
                                   FXint width, FXint height, FXint padLeft, FXint padRight, FXint padTop,
                                   FXint padBottom, FXint hSpacing, FXint vSpacing)
    : FXDialogBox(owner, toFXString(title), options, 0, 0, width, height, padLeft, padRight, padTop, padBottom,
                  hSpacing, vSpacing),
      estimator_(static_cast<int32_t>(std::time(nullptr))) {
  auto* columns = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  if (FXKorvaneApp* app = FXKorvaneApp::of(getApp())) {
    bannerIcon_ = app->getIcon("banner.png", 0, 0, true);
    logoIcon_ = app->getIcon("korvane.png", 0, 0, true);
  }
  // Without the banner picture there is no column and the logo is not shown; the colour and size
  // methods test bannerFrame_ for this.
  if (bannerIcon_ != nullptr) {
    bannerFrame_ = new FXVerticalFrame(columns, fxOptions(FRAME_LINE, LAYOUT_FILL_Y, LAYOUT_FIX_WIDTH), 0, 0,
                                       bannerIcon_->getWidth() + 10, 0, 0, 0, 0, 0, 0, 0);
    new FXLabel(bannerFrame_, "", bannerIcon_, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_Y, LAYOUT_CENTER_X), 0, 0, 0, 0, 2,
                2, 2, 2);
    new FXLabel(bannerFrame_, "", logoIcon_, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_Y, LAYOUT_CENTER_X), 0, 0, 0, 0, 2, 2,
                2, 2);
  }
  auto* right = new FXVerticalFrame(columns, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  auto* header =
      new FXVerticalFrame(right, fxOptions(FRAME_LINE, LAYOUT_FILL_X, LAYOUT_FILL_Y), 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  header->setBackColor(getApp()->getBackColor());
  headerText_ = new FXKTextView(header, nullptr, 0, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* body = new FXVerticalFrame(right, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  statusLabel_ = new FXLabel(body, toFXString(uiText(UiText::CurrentProgress)), nullptr,
                             fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X), 0, 0, 0, 0, 2, 2, 2, 2);
  // The switcher shows children by index, so the three below must be created in the order of the
  // PANEL_ values. The fixed height of 30 keeps the dialog steady when the panel changes.
  panelSwitcher_ = new FXSwitcher(body, LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FIX_HEIGHT, 0, 0, 0, 30, 0, 0, 0, 0);
  progressBar_ = new FXKProgressBar(panelSwitcher_, nullptr, 0, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y,
                                   0, 0, 0, 0, 2, 2, 2, 2);
  checkingLabel_ = new FXLabel(panelSwitcher_, toFXString(uiText(UiText::CheckingPartition)), nullptr,
                               fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X), 0, 0, 0, 0, 2, 2, 2, 2);
  cancellingLabel_ = new FXLabel(panelSwitcher_, toFXString(uiText(UiText::Cancelling)), nullptr,
                                 fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X), 0, 0, 0, 0, 2, 2, 2, 2);
  auto* totals = new FXHorizontalFrame(body, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4);
  new FXLabel(totals, toFXString(uiText(UiText::TotalProgress)), nullptr, JUSTIFY_LEFT | JUSTIFY_BOTTOM | LAYOUT_FILL_Y,
              0, 0, 0, 0, 2, 2, 2, 2);
  // This first text stays until the estimator yields one, which it does not do while the total bar
  // is at 0.
  timeLeftLabel_ = new FXLabel(totals, toFXString(uiText(UiText::TimeComputing)), nullptr,
                               JUSTIFY_RIGHT | JUSTIFY_BOTTOM | LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2, 2, 2);
  totalBar_ = new FXKProgressBar(body, nullptr, 0, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT, 0, 0,
                                0, 30, 2, 2, 2, 2);
  // The close decoration decides about cancelling as a whole: without it there is no button,
  // cancelButton() is null and onKeyPress drops Escape.
  if ((options & DECOR_CLOSE) != 0) {
    auto* row = new FXHorizontalFrame(right, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 20, 0, 4, 4);
    cancelButton_ = new FXKButton(row, toFXString(uiText(UiText::PendingCancel)), nullptr, this, ID_CANCEL,
                                  fxOptions(BUTTON_NORMAL, LAYOUT_RIGHT, LAYOUT_FIX_WIDTH, LAYOUT_FIX_HEIGHT), 0, 0, 80,
                                  25, 0, 0, 0, 0);
  }
}

// Gives back the two pictures that the constructor took with getIcon.
FXKPendingDialog::~FXKPendingDialog() {
  if (FXKorvaneApp* app = FXKorvaneApp::of(getApp())) {
    app->release(logoIcon_);
    app->release(bannerIcon_);
  }
}

void FXKPendingDialog::setText(const FXWString& text) {
  // Here and in the other setters the lambda captures by reference, which relies on applyToWindow
  // returning after the change is applied; a deferred call would find the arguments gone.
  applyToWindow(this, [&] { headerText_->setText(text); });
}

void FXKPendingDialog::setProgress(FXuint value) {
  applyToWindow(this, [&] { progressBar_->setProgress(value); });
}

void FXKPendingDialog::setProgressRange(FXuint total) {
  applyToWindow(this, [&] { progressBar_->setTotal(total); });
}

void FXKPendingDialog::setStatusText(const FXWString& text) {
  applyToWindow(this, [&] { statusLabel_->setText(toFXString(text)); });
}

void FXKPendingDialog::showPanel(FXint panel) {
  applyToWindow(this, [&] {
    // Each panel change puts the standard caption back, so a caller who wants another must call
    // setStatusText after the switch, not before.
    statusLabel_->setText(toFXString(uiText(UiText::CurrentProgress)));
    panelSwitcher_->setCurrent(panel, FALSE);
  });
}

void FXKPendingDialog::showProgressPanel() { showPanel(PANEL_PROGRESS); }
void FXKPendingDialog::showCheckingPanel() { showPanel(PANEL_CHECKING); }
void FXKPendingDialog::showCancellingPanel() { showPanel(PANEL_CANCELLING); }

void FXKPendingDialog::setTotalProgress(FXuint value) {
  applyToWindow(this, [&] {
    FXWString text;
    // Uses the bar's old position, so the estimate covers work already reported. Started at 1000
    // and now 1060, with the bar at 200 of 1000, it is 800 / 200 * 60 = 240 seconds, worded as 4
    // minutes 0 seconds. A false return leaves the label as it is.
    if (estimator_.update(totalBar_->getProgress(), totalBar_->getTotal(), now(), text)) {
      timeLeftLabel_->setText(toFXString(text));
    }
    totalBar_->setProgress(value);
  });
}

void FXKPendingDialog::setTotalRange(FXuint total) {
  applyToWindow(this, [&] { totalBar_->setTotal(total); });
}

void FXKPendingDialog::setBannerColor(FXColor colour) {
  if (bannerFrame_ == nullptr) return;
  bannerFrame_->setBackColor(colour);
  // The labels paint their own background, so colouring the frame alone would leave them in the
  // old colour.
  for (FXWindow* child = bannerFrame_->getFirst(); child != nullptr; child = child->getNext()) {
    child->setBackColor(colour);
  }
}

FXuint FXKPendingDialog::getTotalProgress() const { return totalBar_->getProgress(); }
FXuint FXKPendingDialog::getProgressRange() const { return progressBar_->getTotal(); }

FXint FXKPendingDialog::getDefaultWidth() {
  // The column has a fixed width set at creation, so getWidth is right even before the first
  // layout: a 120-pixel banner makes it 130 and the dialog 500.
  return bannerFrame_ != nullptr ? bannerFrame_->getWidth() + kBodyWidth : kBodyWidth;
}

// The banner column alone sets the height; a long header text does not make the dialog taller.
FXint FXKPendingDialog::getDefaultHeight() {
  if (bannerFrame_ == nullptr) return kBodyHeight;
  return bannerFrame_->getDefaultHeight() + getPadTop() + getPadBottom();
}

long FXKPendingDialog::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  // Returns 0 for every key, not just Escape, so keyboard use of the dialog's widgets stops here
  // too.
  if ((getDecorations() & DECOR_CLOSE) == 0) return 0;
  return FXDialogBox::onKeyPress(sender, sel, ptr);
}

long FXKPendingDialog::onClose(FXObject*, FXSelector, void*) {
  // Sent as a message, not called directly, so that a derived class's ID_CANCEL entry is the one
  // found.
  handle(this, FXSEL(SEL_COMMAND, ID_CANCEL), nullptr);
  return 1;
}

// Answering 1 keeps the message from FXDialogBox, whose own cancel would end the modal loop and
// hide the window.
long FXKPendingDialog::onCmdCancel(FXObject*, FXSelector, void*) { return 1; }
