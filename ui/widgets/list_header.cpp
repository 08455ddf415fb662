// list_header.cpp --- header items made from column descriptions, the header's popup
#include "ui/widgets/list_header.h"

#include "library/fxwstring_fox.h"

using namespace FX;

// Builds a toolkit header item from a column description, keeps its own copy for later changes,
// and measures the width the caption needs.
FXIMPLEMENT(FXKHeaderItem, FXHeaderItem, nullptr, 0)

FXKHeaderItem::FXKHeaderItem(const ColumnInfo& info)
    : FXHeaderItem(toFXString(info.text), info.icon, info.width, info.data), info_(info) {
  // MAYBE shows no arrow until the column is sorted.
  setArrowDir(MAYBE);
}

int FXKHeaderItem::naturalWidth(const FXHeader* header) const {
  int w = header->getFont()->getTextWidth(label);
  if (icon != nullptr) w += icon->getWidth() + 4;
  return w + header->getPadLeft() + header->getPadRight() + 2 * header->getBorderWidth();
}

