// partition_view_item_list.h --- PartitionViewItemList: the boxes of one disk, filled from the engine
//
// The list reads the objects of one disk through the engine's command and
// query interface and leaves the engine's current computer, disk and
// partition as it found them. Hooks tell a widget built on it when items
// come and go.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/widgets/partition_colors.h"
#include "ui/widgets/partition_view_item.h"

class PartitionViewItemList {
 public:
  PartitionViewItemList();
  virtual ~PartitionViewItemList();
  PartitionViewItemList(const PartitionViewItemList&) = delete;
  PartitionViewItemList& operator=(const PartitionViewItemList&) = delete;

  virtual FXKPartitionViewItem* createItem();
  // Makes room for `count` items.
  virtual void setSize(int count);
  // Appends one item per object of the disk (0: the engine's current disk),
  // every size in the largest unit any volume or unallocated area needs.
  virtual void fill();
  // The identifier of item `index`; none out of range.
  virtual std::unique_ptr<FXKPartitionItemId> itemId(int index) const;
  // Takes ownership of `item` and adds it at the end.
  virtual void append(FXKPartitionViewItem* item);
  // Deletes every item.
  virtual void clear();
  virtual void itemChanged(int /*index*/) {}

  int getNumItems() const { return static_cast<int>(items_.size()); }
  FXKPartitionViewItem* getItem(int index) const {
    return index >= 0 && index < getNumItems() ? items_[index].get() : nullptr;
  }
  uint32_t getDiskNumber() const { return disk_; }
  int getCurrentIndex() const { return current_; }
  const PartitionColors& colors() const { return colors_; }
  // The colour of `item`'s kind among the list's colours.
  FX::FXColor colorOf(const FXKPartitionViewItem& item) const { return colorOfKinds(item.kinds, colors_); }

 protected:
  std::vector<std::unique_ptr<FXKPartitionViewItem>> items_;
  uint32_t disk_ = 0;
  int current_ = -1;
  PartitionColors colors_;
};
