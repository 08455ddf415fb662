// partition_view_item_list.cpp --- walking a disk's objects twice: common size unit, then the items
//
// Notes: the engine's position is kept on its option stack rather than set
// back with the selection commands one by one: selecting a disk drops the
// current partition, so the disk has to come back before the partition, and
// the stack restores its entries in reverse order without journaling them.
// The partition number goes back before the object, which has the last word.
#include "ui/widgets/partition_view_item_list.h"

#include <algorithm>

#include "engine/command/session.h"
#include "library/size_format.h"
#include "ui/widgets/engine_position.h"

namespace {

// Sizes are printed with at most this many decimals before any volume asks for fewer.
constexpr int kNoDecimalsCap = 1000;

}  // namespace

PartitionViewItemList::PartitionViewItemList() = default;
PartitionViewItemList::~PartitionViewItemList() = default;

FXKPartitionViewItem* PartitionViewItemList::createItem() { return new FXKPartitionViewItem(); }

void PartitionViewItemList::setSize(int count) {
  if (count > static_cast<int>(items_.capacity())) items_.reserve(count + 4);
}

std::unique_ptr<FXKPartitionItemId> PartitionViewItemList::itemId(int index) const {
  const FXKPartitionViewItem* item = getItem(index);
  if (item == nullptr) return nullptr;
  return std::unique_ptr<FXKPartitionItemId>(makePartitionItemId(*item));
}

void PartitionViewItemList::append(FXKPartitionViewItem* item) {
  setSize(getNumItems() + 1);
  items_.emplace_back(item);
}

void PartitionViewItemList::clear() {
  items_.clear();
  current_ = -1;
}

void PartitionViewItemList::fill() {
  const EnginePosition saved({35, 29, 97, 30});
  bool present = true;
  if (disk_ != 0) {
    engineCommand(30, disk_);
    // A disk that has gone shows nothing rather than the engine's previous one.
    present = engineQuery(30) == disk_;
    if (present) engineCommand(97, disk_);
  }
  if (present) {
    int unit = kSizeBytes;
    int decimals = kNoDecimalsCap;
    engineCommand(35, 0);
    for (;;) {
      engineCommand(22, 0);
      if (engineQuery(35) == 0) break;
      if (engineQuery(181) != 0 || engineQuery(177) != 0) {
        const double bytes = static_cast<double>(static_cast<uint32_t>(engineQuery(70))) *
                             static_cast<double>(static_cast<uint32_t>(engineQuery(207)));
        unit = chooseSizeUnit(bytes, unit);
        decimals = sizeDecimals(bytes, unit, decimals);
      }
    }
    engineCommand(35, 0);
    std::vector<FXKPartitionViewItem*> found;
    for (;;) {
      engineCommand(22, 0);
      if (engineQuery(35) == 0) break;
      FXKPartitionViewItem* item = createItem();
      item->fill(false);
      item->setSizeFormat(unit, decimals);
      item->setColor(colorOf(*item));
      found.push_back(item);
    }
    // The engine lists the logical partitions after the primary ones; the
    // bar shows the disk as it lies, by start sector.
    std::stable_sort(found.begin(), found.end(),
                     [](const FXKPartitionViewItem* a, const FXKPartitionViewItem* b) { return a->start < b->start; });
    for (FXKPartitionViewItem* item : found) append(item);
  }
}
