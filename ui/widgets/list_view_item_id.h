// list_view_item_id.h --- FXKListViewItemId: a list row's identity that survives a reload
//
// A list view rebuilds its rows from scratch; the selection is found again by
// asking each new row for its identifier and comparing. The plain identifier
// is the row index (kind 0); lists whose rows describe engine objects answer
// identifiers of their own kind.
#pragma once

class FXKListViewItemId {
 public:
  explicit FXKListViewItemId(int value) : value(value) {}
  virtual ~FXKListViewItemId() = default;

  virtual bool equals(const FXKListViewItemId& other) const { return other.kind() == kind() && other.value == value; }
  virtual int kind() const { return 0; }

  int value;
};
