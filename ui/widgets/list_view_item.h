// list_view_item.h --- FXKListViewItem: one row of a list view, drawn cell by cell
//
// A row draws one cell per header column; its cells' texts, icons, tips and
// order come from virtual operations that derived rows override.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"
#include "ui/widgets/list_columns.h"

class FXKHeader;

class FXKListViewItem : public FX::FXListItem {
  FXDECLARE(FXKListViewItem)

 public:
  // One laid-out cell.
  struct SubitemInfo {
    int naturalWidth = 0;
    int naturalHeight = 0;
    FXWString text;            // possibly shortened
    int textX = 0, textY = 0;  // text box in list coordinates
    int textWidth = 0;         // width available to the text
    int textHeight = 0;
    int iconX = 0, iconY = 0;
    FX::FXIcon* icon = nullptr;
    bool shortened = false;
  };

  explicit FXKListViewItem(const FX::FXString& text, FX::FXIcon* icon = nullptr, void* data = nullptr)
      : FXListItem(text, icon, data) {}

  void setHeader(FXKHeader* header) { header_ = header; }
  FXKHeader* header() const { return header_; }
  // -1: the list's colours.
  void setBackColor(FX::FXColor color, bool own = true) { backColor_ = own ? FX::FXint(color) : -1; }
  void setTextColor(FX::FXColor color, bool own = true) { textColor_ = own ? FX::FXint(color) : -1; }

  void drawSubitem(const ColumnInfo& column, const FX::FXList* list, FX::FXDC& dc, FX::FXint x, FX::FXint y,
                   FX::FXint w, FX::FXint h, FX::FXColor textColor, FX::FXColor backColor);
  void layoutSubitem(SubitemInfo& info, const ColumnInfo& column, const FX::FXList* list, FX::FXint x, FX::FXint y,
                     FX::FXint w, FX::FXint h);

  virtual bool getSubitemText(int column, FXWString& text, int width);
  virtual bool getSubitemTip(int column, FXWString& text);
  virtual bool getSubitemIcon(int column, FX::FXIcon*& icon);
  // -1, 0 or 1 by `column`; the base compares the labels by code unit.
  virtual int compare(const FXKListViewItem& other, int column);

  // The header column whose span holds x (list coordinates), its left edge and width; -1 none.
  int columnAt(int x, int& left, int& width) const;

  FX::FXint getWidth(const FX::FXList* list) const override;
  FX::FXint getHeight(const FX::FXList* list) const override;

 protected:
  FXKListViewItem() = default;
  void draw(const FX::FXList* list, FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h) override;

 private:
  FXKHeader* header_ = nullptr;
  FX::FXint backColor_ = -1;
  FX::FXint textColor_ = -1;
};
