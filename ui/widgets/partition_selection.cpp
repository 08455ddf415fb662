// partition_selection.cpp --- the fixed table of chosen disks and partitions
#include "ui/widgets/partition_selection.h"

#include <algorithm>

bool PartitionSelectionList::get(int index, PartitionSelectionItem& out) const {
  if (index < 0 || index >= count_) return false;
  out = items_[index];
  return true;
}

bool PartitionSelectionList::add(const PartitionSelectionItem* item) {
  if (item == nullptr || count_ >= kCapacity) return false;
  items_[count_++] = *item;
  return true;
}

bool PartitionSelectionList::remove(int index) {
  if (index < 0 || index >= count_) return false;
  // Zeroing the record in place and shortening the list would drop the last
  // record instead of this one.
  std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  items_[--count_] = PartitionSelectionItem();
  return true;
}

void PartitionSelectionList::clear() {
  std::fill(items_.begin(), items_.begin() + count_, PartitionSelectionItem());
  count_ = 0;
}

int PartitionSelectionList::find(int value, bool diskFlag) const {
  for (int i = 0; i < count_; ++i) {
    const PartitionSelectionItem& item = items_[i];
    if (diskFlag ? (item.isDisk && item.disk == value) : (!item.isDisk && item.objectNumber == value)) return i;
  }
  return -1;
}

int PartitionSelectionList::findByStart(uint32_t start) const {
  for (int i = 0; i < count_; ++i) {
    if (!items_[i].isDisk && items_[i].start == start) return i;
  }
  return -1;
}
