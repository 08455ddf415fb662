// header.cpp --- FXKHeader
#include "ui/look/header.h"

#include "ui/look/look.h"

using namespace FX;

namespace {

// The toolkit lets only its header draw an item; a header of our own reaches
// the item's drawing through this member pointer.
struct ItemDrawing : FXHeaderItem {
  static void paint(FXHeaderItem* item, const FXHeader* header, FXDC& dc, int x, int y, int w, int h) {
    (item->*(&ItemDrawing::draw))(header, dc, x, y, w, h);
  }
};

}  // namespace

FXDEFMAP(FXKHeader) FXKHeaderMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKHeader::onPaint),
};
FXIMPLEMENT(FXKHeader, FXHeader, FXKHeaderMap, ARRAYNUMBER(FXKHeaderMap))

FXKHeader::FXKHeader(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x, FXint y,
                     FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXHeader(parent, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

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
  dc.setFont(font);
  ItemDrawing::paint(getItem(index), this, dc, x, y, w, h);
}
