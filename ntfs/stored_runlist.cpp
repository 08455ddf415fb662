// stored_runlist.cpp --- the MFT's run table with lookups in both directions
#include "ntfs/stored_runlist.h"

#include <algorithm>

#include "ntfs/ntfs_errors.h"
#include "ntfs/ntfs_layout.h"

namespace volcore {

// Keeps the runs in key order behind a sentinel item that marks the end, so a run's length is the
// gap to the next key. Add fills the sentinel and appends a new one, and Lookup searches by key.
// BeginSorting builds a second index by value for ReverseLookup and closes the table to Add, which
// would leave that index outdated.
StoredRunlist::StoredRunlist() {
  items_.reserve(2);
  items_.push_back({0, ntfs::kNoCluster});
}

void StoredRunlist::Add(uint32_t key, uint32_t value, uint32_t length) {
  if (key != items_[count_].key || length == 0 || sorting_ ||
      static_cast<uint64_t>(key) + length > 0xFFFFFFFFull)
    ntfs::FailInternal(ntfs::kStoredRunlistAdd);
  items_[count_].value = value;
  items_.push_back({key + length, ntfs::kNoCluster});
  ++count_;
}

uint32_t StoredRunlist::Lookup(uint32_t key) const {
  // Last item whose key is not above `key`; item 0 has key 0.
  auto it = std::upper_bound(items_.begin(), items_.end(), key,
                             [](uint32_t k, const Item& item) { return k < item.key; });
  // With runs {0, 100} and {8, 50} and end key 12, key 9 gives 51, and key 12 hits the sentinel.
  const Item& item = *(it - 1);
  if (item.value == ntfs::kNoCluster) return ntfs::kNoCluster;
  return item.value + (key - item.key);
}

void StoredRunlist::BeginSorting() {
  if (sorting_) ntfs::FailInternal(ntfs::kRunlistAlreadySorting);
  index_.clear();
  // Sparse runs have no clusters to map back.
  for (uint32_t k = 0; k < count_; ++k)
    if (items_[k].value != ntfs::kNoCluster) index_.push_back(k);
  std::sort(index_.begin(), index_.end(),
            [this](uint32_t a, uint32_t b) { return items_[a].value < items_[b].value; });
  sorting_ = true;
}

uint32_t StoredRunlist::ReverseLookup(uint32_t value) const {
  if (!sorting_) ntfs::FailInternal(ntfs::kRunlistNotSorting);
  auto it = std::upper_bound(index_.begin(), index_.end(), value,
                             [this](uint32_t v, uint32_t k) { return v < items_[k].value; });
  // The value lies below the lowest mapped one.
  if (it == index_.begin()) return ntfs::kNoCluster;
  const uint32_t k = *(it - 1);
  // In 64 bits, since the sum can pass 32. In the same example 52 gives key 10, while 60 gives 18,
  // past the run's end at 12.
  const uint64_t key = static_cast<uint64_t>(value) - items_[k].value + items_[k].key;
  if (key >= items_[k + 1].key) return ntfs::kNoCluster;
  return static_cast<uint32_t>(key);
}

}  // namespace volcore
