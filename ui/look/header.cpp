// header.cpp --- FXKHeader
#include "ui/look/header.h"

#include "ui/look/look.h"

using namespace FX;

namespace {

// The toolkit lets only its header draw an item; a header of our own reaches
// the item's drawing through this member pointer.
struct ItemDrawing : FXHeaderItem {
  // Naming draw through ItemDrawing satisfies the rule for protected members, while the pointer's
  // type still belongs to FXHeaderItem. It therefore works on a plain item without a cast, and no
  // ItemDrawing object is ever made.
  static void paint(FXHeaderItem* item, const FXHeader* header, FXDC& dc, int x, int y, int w, int h) {
    (item->*(&ItemDrawing::draw))(header, dc, x, y, w, h);
  }
};

}  // namespace

FXDEFMAP(FXKHeader) FXKHeaderMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKHeader::onPaint),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, FXKHeader::onRightBtnPress),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, 0, FXKHeader::onRightBtnRelease),
    FXMAPFUNC(SEL_COMMAND, FXKHeader::ID_POPUP, FXKHeader::onCmdPopup),
};
FXIMPLEMENT(FXKHeader, FXHeader, FXKHeaderMap, ARRAYNUMBER(FXKHeaderMap))

FXKHeader::FXKHeader(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x, FXint y,
                     FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXHeader(parent, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

// The look gets the exposed rectangle as well as the device context, so it can limit its work to
// that part.
long FXKHeader::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    auto* event = static_cast<FXEvent*>(ptr);
    FXDCWindow dc(this, event);
    if (look->drawHeader(dc, event->rect, this)) return 1;
  }
  return FXHeader::onPaint(sender, sel, ptr);
}

void FXKHeader::drawItemCaption(FXDC& dc, int index, int x, int y, int w, int h) const {
  if (index < 0 || index >= getNumItems()) return;
  // The item draws its text with the font set in the device context, so the header's own font has
  // to be selected first.
  dc.setFont(font);
  ItemDrawing::paint(getItem(index), this, dc, x, y, w, h);
}

// setPopup() only stores the pointer, so a menu set after this has run must be created by its
// caller.
void FXKHeader::create() {
  FXHeader::create();
  if (popup_ != nullptr) popup_->create();
}

void FXKHeader::destroy() {
  // The menu goes first, the reverse of create().
  if (popup_ != nullptr) popup_->destroy();
  FXHeader::destroy();
}

// Reports the press as handled and does nothing else; the menu waits for the release.
long FXKHeader::onRightBtnPress(FXObject*, FXSelector, void*) { return 1; }

long FXKHeader::onRightBtnRelease(FXObject*, FXSelector, void*) {
  // Goes through the ID_POPUP command, so a message from elsewhere can post the menu the same way.
  handle(this, FXSEL(SEL_COMMAND, ID_POPUP), nullptr);
  return 1;
}

long FXKHeader::onCmdPopup(FXObject*, FXSelector, void*) {
  if (popup_ == nullptr) return 1;
  FXint x, y;
  FXuint buttons;
  getCursorPosition(x, y, buttons);
  if (getItemAt(x) < 0) return 1;
  // The cursor is read a second time because the item lookup needs header coordinates and the menu
  // is placed in root window coordinates.
  getRoot()->getCursorPosition(x, y, buttons);
  popup_->popup(nullptr, x, y);
  return 1;
}
