// list_view_item.cpp --- a row's cells: layout with icons and ellipsis, drawing, height
#include "ui/widgets/list_view_item.h"

#include <algorithm>

#include "library/fxwstring_fox.h"
#include "ui/toolkit/text_ellipsis.h"
#include "ui/look/header.h"
#include "ui/widgets/list_header.h"

using namespace FX;

// Lays out, paints and measures one list row cell by cell, taking the columns from the attached
// header. draw picks the row's colours and fills its background, then hands each column's box to
// drawSubitem, which calls layoutSubitem for positions and ellipsis before it paints. Cell
// contents come through getSubitemText and getSubitemIcon; the base versions answer with the
// item's own label and icon whatever column is asked. Without a header a row draws no cells and is
// as high as the font.
FXIMPLEMENT(FXKListViewItem, FXListItem, nullptr, 0)

bool FXKListViewItem::getSubitemText(int, FXWString& text, int) {
  text = fromFXString(label);
  return !text.isEmpty();
}

bool FXKListViewItem::getSubitemTip(int, FXWString&) { return false; }

bool FXKListViewItem::getSubitemIcon(int, FXIcon*& icon) {
  icon = this->icon;
  return icon != nullptr;
}

int FXKListViewItem::compare(const FXKListViewItem& other, int) {
  const int order = fromFXString(label).compare(fromFXString(other.label));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void FXKListViewItem::layoutSubitem(SubitemInfo& info, const ColumnInfo& column, const FXList* list, FXint x,
                                    FXint y, FXint w, FXint h) {
  FXFont* font = list->getFont();
  info = SubitemInfo();
  info.textX = x;
  info.textY = y;
  info.textWidth = w;
  FXWString text;
  // textHeight stays 0 for an empty cell, so an icon above the text is then centred as if it stood
  // alone.
  if (getSubitemText(column.id, text, w)) info.textHeight = font->getFontHeight();
  const int tw = text.isEmpty() ? 0 : font->getTextWidth(toFXString(text));
  FXIcon* icon = nullptr;
  int iconW = 0, iconH = 0;
  if (getSubitemIcon(column.id, icon) && icon != nullptr) {
    iconW = icon->getWidth();
    iconH = icon->getHeight();
    info.icon = icon;
    if (column.flags & COLUMN_ICONCENTER) {
      info.iconX = x + (w - iconW) / 2;
    } else if (column.flags & COLUMN_ICONRIGHT) {
      info.iconX = x + w - iconW;
    } else {
      info.iconX = x;
      // The icon is followed by a 4-pixel gap. In a cell at x 10 and 100 wide, a 16-pixel icon
      // moves the text to 30 and leaves it 80 pixels.
      info.textX += iconW + 4;
    }
    if (column.flags & COLUMN_ICONABOVE) {
      // Icon and text are centred as one stack: with h 50, a 32-pixel icon and 14-pixel text, the
      // icon starts at y + 2 and the text at y + 34.
      const int top = y + (h - iconH - info.textHeight) / 2;
      info.iconY = top;
      info.textY = top + iconH;
      // Takes back the shift made for a left icon, since here the text has the whole line below
      // it.
      info.textX = x;
    } else {
      info.iconY = y + (h - iconH) / 2;
      info.textY = y + (h - info.textHeight) / 2;
      info.textWidth -= iconW + 4;
    }
  } else {
    info.textY = y + (h - info.textHeight) / 2;
  }
  if (column.flags & COLUMN_CENTER) info.textWidth = w;
  info.text = text;
  if (!text.isEmpty()) {
    // Only text narrower than its box is moved. With 100 pixels available and 60 used, centring
    // adds 20 and right alignment adds 40.
    if (tw < info.textWidth) {
      if (column.flags & COLUMN_CENTER) info.textX += (info.textWidth - tw) / 2;
      else if (column.flags & COLUMN_RIGHT) info.textX += info.textWidth - tw;
    } else if (!(column.flags & COLUMN_NOELLIPSIS)) {
      info.text = fitTextWithEllipsis(text, font, info.textWidth, true);
      info.shortened = true;
    }
  }
  if (info.icon != nullptr) {
    // An icon centred or above shares the horizontal space with the text, so the wider one counts;
    // otherwise the two add up with the gap. A 16-pixel icon and 60-pixel text side by side need
    // 80.
    info.naturalWidth = (column.flags & (COLUMN_ICONCENTER | COLUMN_ICONABOVE)) ? std::max(iconW, tw) : tw + iconW + 4;
  } else {
    info.naturalWidth = tw;
  }
  // The margin that draw takes off each column's size, so a column of the natural width leaves the
  // cell its full content width.
  info.naturalWidth += 8;
  info.naturalHeight = std::max(iconH, info.textHeight);
}

void FXKListViewItem::drawSubitem(const ColumnInfo& column, const FXList* list, FXDC& dc, FXint x, FXint y, FXint w,
                                  FXint h, FXColor textColor, FXColor backColor) {
  SubitemInfo info;
  layoutSubitem(info, column, list, x, y, w, h);
  dc.setForeground(backColor);
  dc.fillRectangle(x, y, w, h);
  dc.setClipRectangle(x, y, w, h);
  if (info.icon != nullptr) dc.drawIcon(info.icon, info.iconX, info.iconY);
  if (!info.text.isEmpty()) {
    FXFont* font = list->getFont();
    // The second clip replaces the cell's own, so that text stays inside its box and cannot run
    // over an icon or past the cell's right edge. drawText expects the baseline, hence the ascent
    // added to textY.
    dc.setClipRectangle(std::max(x, info.textX), info.textY, std::min(info.textWidth, x + w - info.textX),
                        info.textHeight);
    dc.setForeground(textColor);
    dc.drawText(info.textX, info.textY + font->getFontAscent(), toFXString(info.text));
  }
  dc.clearClipRectangle();
}

void FXKListViewItem::draw(const FXList* list, FXDC& dc, FXint x, FXint y, FXint w, FXint h) {
  FXColor back, text;
  if (isSelected()) back = list->getSelBackColor();
  else back = backColor_ >= 0 ? FXColor(backColor_) : list->getBackColor();
  // Tested before the selection, so a disabled row keeps the shadow colour for its text even while
  // selected.
  if (!isEnabled()) text = makeShadowColor(list->getBackColor());
  else if (isSelected()) text = list->getSelTextColor();
  else text = textColor_ >= 0 ? FXColor(textColor_) : list->getTextColor();
  dc.setFont(list->getFont());
  // The margins and the space right of the last column take the row's background.
  dc.setForeground(back);
  dc.fillRectangle(x, y, w, h);
  if (header_ != nullptr) {
    FXint cx = x + 4;
    for (int i = 0; i < header_->getNumItems(); ++i) {
      const int size = header_->getItemSize(i);
      // Each cell is inset by 4 pixels on both sides: a column of 100 gets a cell 92 wide. A
      // column of 8 or less has no room and is not drawn, but still moves cx on for those after
      // it.
      if (size > 8) drawSubitem(headerColumn(header_, i)->info(), list, dc, cx, y, size - 8, h, text, back);
      cx += size;
    }
  }
  if (hasFocus()) dc.drawFocusRectangle(x + 1, y + 1, w - 2, h - 2);
}

// Spans include their left edge but not their right: with columns of 50 and 70, x 50 is in the
// second and x 120 in none. left and width are written only on a hit.
int FXKListViewItem::columnAt(int x, int& left, int& width) const {
  if (header_ == nullptr) return -1;
  int offset = 0;
  for (int i = 0; i < header_->getNumItems(); ++i) {
    const int size = header_->getItemSize(i);
    if (x >= offset && x < offset + size) {
      left = offset;
      width = size;
      return i;
    }
    offset += size;
  }
  return -1;
}

FXint FXKListViewItem::getWidth(const FXList*) const { return header_ != nullptr ? header_->getTotalSize() : 0; }

FXint FXKListViewItem::getHeight(const FXList* list) const {
  const int fh = list->getFont()->getFontHeight();
  int h = fh, best = 0;
  if (header_ == nullptr) return h;
  // getSubitemIcon is not const because derived rows override it that way; this method only asks
  // for the icon.
  auto* self = const_cast<FXKListViewItem*>(this);
  for (int i = 0; i < header_->getNumItems(); ++i) {
    const ColumnInfo& column = headerColumn(header_, i)->info();
    FXIcon* icon = nullptr;
    if (self->getSubitemIcon(column.id, icon) && icon != nullptr && icon->getHeight() > h) h = icon->getHeight();
    best = std::max(best, h);
    // Such a column needs room for icon and text together: a 32-pixel icon with a 14-pixel font
    // gives 50, which is the stack that layoutSubitem centres.
    if (column.flags & COLUMN_ICONABOVE) return best + fh + 4;
  }
  return best;
}
