// message_box.cpp --- FXKMessageBox layout, answers and the thread-aware showMessage
//
// Notes: the window manager's close arrives as SEL_CLOSE, which the toolkit's
// dialog box would send straight to its own cancel: it is mapped here so the
// box answers 2 as for Cancel.
#include "ui/dialogs/message_box.h"

#include <algorithm>
#include <cstdint>

#include "library/fxwstring_fox.h"
#include "ui/app/korvane_app.h"
#include "ui/app/ui_texts.h"
#include "ui/look/button.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

// Builds a modal message box from flag bits, sizes it to its text and shows it for the calling
// thread. showMessage goes through createMessageBox, which fills in what the kind implies, and the
// constructor then makes one button per table entry and stores its flag at the same index in
// results_. A press or a close ends in answer, whose value comes back to showMessage from the
// modal run. Button widths have to be evened out before the box reports its width, and FLAG_RECALC
// marks when that is still to be done.
FXDEFMAP(FXKMessageBox) FXKMessageBoxMap[] = {
    FXMAPFUNC(SEL_CLOSE, 0, FXKMessageBox::onClose),
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, FXKMessageBox::onClose),
    FXMAPFUNCS(SEL_COMMAND, FXKMessageBox::ID_BUTTON, FXKMessageBox::ID_LAST - 1, FXKMessageBox::onCmdButton),
};
FXIMPLEMENT(FXKMessageBox, FXDialogBox, FXKMessageBoxMap, ARRAYNUMBER(FXKMessageBoxMap))

FXKMessageBox::FXKMessageBox(FXWindow* owner, const FXWString& title, const FXWString& text, FXuint flags,
                             FXIcon* icon, FXuint options, const FXWString& customLabels)
    : FXDialogBox(owner, toFXString(title),
                  options | (owner == owner->getApp()->getRootWindow() ? DECOR_MENU : 0), 0, 0, 0, 0, 10, 10,
                  10, 10, 4, 4) {
  // The parameter flags hides the window's own flags, hence this->. The bit makes the first
  // getDefaultWidth even out the buttons before it measures.
  this->flags |= FLAG_RECALC;
  auto* column = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  auto* top = textRow_ = new FXHorizontalFrame(column, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  new FXLabel(top, "", icon, fxOptions(ICON_BEFORE_TEXT, LAYOUT_CENTER_Y), 0, 0, 0, 0, 2, 2, 2, 2);
  textView_ = new FXKTextView(top, nullptr, 0, LAYOUT_FILL_X | LAYOUT_CENTER_Y | VSCROLLER_NEVER | TEXTVIEW_BASECOLOR);
  textView_->setText(text);
  buttonBar_ = new FXHorizontalFrame(column,
                                     PACK_UNIFORM_WIDTH | PACK_UNIFORM_HEIGHT | LAYOUT_FILL_Y | LAYOUT_CENTER_X,
                                     0, 0, 0, 0, 20, 20, 0, 0, 20, 4);
  std::vector<MessageBoxButton> buttons = messageBoxButtons(flags, customLabels);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const FXint side = buttons[i].custom ? 0 : 5;
    // The table yields at most 9 standard and 4 custom buttons, so their 13 ids fit the 16 that
    // the message map covers; a longer table must not outgrow ID_LAST.
    new FXKButton(buttonBar_, toFXString(buttons[i].label), nullptr, this, static_cast<FXSelector>(ID_BUTTON + i),
                  fxOptions(BUTTON_NORMAL, LAYOUT_FIX_WIDTH), 0, 0, 0, 0, side, side, 2, 2);
    results_.push_back(buttons[i].flag);
  }
  int index = messageBoxDefaultIndex(flags, buttons.size());
  // A default index past the shown buttons arrives as -1 and leaves no button preset. childAtIndex
  // counts in creation order, which is the table's order.
  if (index >= 0) {
    FXWindow* child = buttonBar_->childAtIndex(index);
    child->setDefault(TRUE);
    child->setInitial(TRUE);
  }
}

// Gives the buttons the width of the widest, but at least 80: natural widths of 64 and 97 make
// both 97, while 64 and 70 make both 80. They carry LAYOUT_FIX_WIDTH, so the packer takes the
// width set here and computes none itself.
void FXKMessageBox::layoutButtons() {
  FXint common = kMinButtonWidth;
  for (FXWindow* b = buttonBar_->getFirst(); b != nullptr; b = b->getNext()) {
    common = std::max(common, b->getDefaultWidth());
  }
  for (FXWindow* b = buttonBar_->getFirst(); b != nullptr; b = b->getNext()) b->setWidth(common);
  flags &= ~FLAG_RECALC;
}

void FXKMessageBox::layout() {
  // Must precede the toolkit's pass, which places the buttons by these widths.
  layoutButtons();
  FXDialogBox::layout();
  flags &= ~FLAG_DIRTY;
}

// With the constructor's padding of 10 a side, a natural width of 380 is kept; one of 900 becomes
// 450 over a 300-pixel button row and 520 over a 500-pixel one.
FXint FXKMessageBox::getDefaultWidth() {
  if ((flags & FLAG_RECALC) != 0) layoutButtons();
  FXint natural = FXDialogBox::getDefaultWidth();
  if (natural <= kMaxNaturalWidth) return natural;
  // A long text line wraps at 450 pixels; only a wider button row widens the box.
  return std::max(kMaxNaturalWidth, buttonBar_->getDefaultWidth() + getPadLeft() + getPadRight());
}

FXint FXKMessageBox::getDefaultHeight() {
  // FOX's packers ask a child's height without telling it its width, so a
  // text that wraps at the box's width would count as one line and push the
  // rest of the text and the buttons out of the box. Measure the text at the
  // width it will get.
  const FXint natural = FXDialogBox::getDefaultHeight();
  FXHorizontalFrame* top = textRow_;
  FXint besideText = top->getPadLeft() + top->getPadRight();
  FXint tallestBeside = 0;
  for (FXWindow* w = top->getFirst(); w != nullptr; w = w->getNext()) {
    if (w == textView_ || !w->shown()) continue;
    // Each shown neighbour takes its width plus one gap from the text; hidden ones take no room in
    // the packer and are skipped above.
    besideText += w->getDefaultWidth() + top->getHSpacing();
    tallestBeside = std::max(tallestBeside, w->getDefaultHeight());
  }
  const FXint textWidth = getDefaultWidth() - getPadLeft() - getPadRight() - besideText;
  const FXint asked = std::max(tallestBeside, textView_->getDefaultHeight());
  // Wide neighbours could leave zero or less for the text, so at least 1 pixel is asked for.
  const FXint needed = std::max(tallestBeside, textView_->getHeightForWidth(std::max(textWidth, 1)));
  // Swaps the row's unwrapped height for the wrapped one. With natural 120, a 32-pixel icon and a
  // 16-pixel line, asked is 32; if the wrapped text needs 64, the box becomes 120 - 32 + 64 = 152.
  return natural - asked + needed;
}

void FXKMessageBox::answer(FXuint result) {
  void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(result));
  // The target sees the answer first. If it returns non-zero it has taken over: the box stays up
  // and its modal loop goes on unless the target ends them.
  if (target != nullptr && target->tryHandle(this, FXSEL(SEL_COMMAND, message), data) != 0) return;
  getApp()->stopModal(this, static_cast<FXint>(result));
  hide();
}

long FXKMessageBox::onCmdButton(FXObject*, FXSelector sel, void*) {
  size_t index = FXSELID(sel) - ID_BUTTON;
  if (index < results_.size()) answer(results_[index]);
  return 1;
}

long FXKMessageBox::onClose(FXObject*, FXSelector, void*) {
  // Answers 2 even when no Cancel button is shown, so the caller of an OK-only box must expect 2
  // as well as 1.
  answer(mb::kCancel);
  return 1;
}

namespace {

struct KindLook {
  UiText title;
  const char* icon;
};

// The kind is the index, so the rows must stay in the order of MessageKind; 4 and above give null.
const KindLook* kindLook(uint8_t kind) {
  static const KindLook looks[] = {
      {UiText::TitleError, "msgerror.png"},
      {UiText::TitleInformation, "msginfo.png"},
      {UiText::TitleWarning, "msgwarn.png"},
      {UiText::TitleConfirmation, "msgquest.png"},
  };
  return kind < 4 ? &looks[kind] : nullptr;
}

// The toolkit gives no nesting count: ending more often than begun is harmless.
void endAllWaitCursors(FXApp* app) {
  if (!app->isInitialized()) return;
  for (int i = 0; i < 256; ++i) app->endWaitCursor();
}

}  // namespace

FXKMessageBox* createMessageBox(FXWindow* owner, uint8_t kind, const FXWString& text, const FXWString& title,
                                FXuint flags, const FXWString& customLabels) {
  const KindLook* look = kindLook(kind);
  FXWString shownTitle = title;
  FXIcon* icon = nullptr;
  if (look != nullptr) {
    if (shownTitle.isEmpty()) shownTitle = uiText(look->title);
    if (FXKorvaneApp* app = FXKorvaneApp::of(owner->getApp())) {
      icon = app->getIcon(look->icon, 0, FXRGBA(0, 0, 0, 255), true);
    }
  }
  // An unknown kind has no default buttons either: with flags 0 its box shows none and is left by
  // Escape or the window manager's close.
  if (flags == 0) flags = messageKindDefaultFlags(kind);
  return new FXKMessageBox(owner, shownTitle, text, flags, icon, MESSAGEBOX_OPTIONS, customLabels);
}

FXuint showMessage(FXWindow* owner, uint8_t kind, const FXWString& text, const FXWString& title, FXuint flags,
                   const FXWString& customLabels) {
  FXApp* app = owner->getApp();
  FXKorvaneApp* kapp = FXKorvaneApp::of(app);
  const bool worker = kapp != nullptr && !kapp->isGuiThread();
  if (worker) kapp->lockGui();
  FXKMessageBox* box = createMessageBox(owner, kind, text, title, flags, customLabels);
  // Ended for good: they are not begun again after the answer.
  endAllWaitCursors(app);
  FXuint result;
  if (worker) {
    // The worker must let go of the GUI before it waits, or the GUI thread could not run the box.
    // It takes the GUI again to delete the window.
    kapp->unlockGui();
    result = kapp->runOnGuiThread(box, PLACEMENT_SCREEN);
    kapp->lockGui();
  } else {
    result = box->execute(PLACEMENT_SCREEN);
    box->destroy();
  }
  delete box;
  if (worker) kapp->unlockGui();
  return result;
}
