// list_header.h --- FXKHeaderItem: a list view's column in its header (FXKHeader, ui/look)
#pragma once

#include <fx.h>

#include "ui/widgets/list_columns.h"

// A header item that keeps its column's description.
class FXKHeaderItem : public FX::FXHeaderItem {
  FXDECLARE(FXKHeaderItem)

 public:
  explicit FXKHeaderItem(const ColumnInfo& info);

  ColumnInfo& info() { return info_; }
  const ColumnInfo& info() const { return info_; }
  // Caption, icon, padding and border: the width the caption needs.
  int naturalWidth(const FX::FXHeader* header) const;

 protected:
  FXKHeaderItem() = default;

 private:
  ColumnInfo info_;
};

// The header's column `index` (the view's header holds only FXKHeaderItem).
inline FXKHeaderItem* headerColumn(const FX::FXHeader* header, int index) {
  return static_cast<FXKHeaderItem*>(header->getItem(index));
}
