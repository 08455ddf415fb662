// progress_bar.cpp --- FXKProgressBar
#include "ui/look/progress_bar.h"

#include "ui/look/look.h"

using namespace FX;

// Routes painting and value changes through the look. Both value messages end in setProgress(),
// which clamps, drops unchanged values and then lets the look take over before the toolkit does.
FXDEFMAP(FXKProgressBar) FXKProgressBarMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKProgressBar::onPaint),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETVALUE, FXKProgressBar::onCmdSetValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETINTVALUE, FXKProgressBar::onCmdSetIntValue),
};
FXIMPLEMENT(FXKProgressBar, FXProgressBar, FXKProgressBarMap, ARRAYNUMBER(FXKProgressBarMap))

FXKProgressBar::FXKProgressBar(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                               FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXProgressBar(parent, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

void FXKProgressBar::setProgress(FXuint value) {
  // Clamping comes before the comparison, so with a total of 100 a second call with 120 changes
  // nothing.
  if (value > total) value = total;
  if (value == progress) return;
  FXKLook* look = lookOf(getApp());
  // progress still holds the old value here. A look that answers true must have called
  // storeProgress(), or the bar keeps the old value.
  if (look != nullptr && look->progressChanged(this, value, progress)) return;
  FXProgressBar::setProgress(value);
}

long FXKProgressBar::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    if (look->drawProgressBar(dc, this)) return 1;
  }
  return FXProgressBar::onPaint(sender, sel, ptr);
}

long FXKProgressBar::onCmdSetValue(FXObject*, FXSelector, void* ptr) {
  // Here the value travels in the pointer itself; in onCmdSetIntValue the pointer leads to an
  // FXint.
  setProgress(static_cast<FXuint>(reinterpret_cast<FXuval>(ptr)));
  return 1;
}

long FXKProgressBar::onCmdSetIntValue(FXObject*, FXSelector, void* ptr) {
  setProgress(*static_cast<FXint*>(ptr));
  return 1;
}
