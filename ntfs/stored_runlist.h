// stored_runlist.h --- run table of the MFT's data: VCN to LCN lookups and back
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

// Runs in ascending key (VCN) order; item k maps keys [items[k].key,
// items[k+1].key) to items[k].value + offset, or to nothing when the value is
// 0xFFFFFFFF. The item behind the last run holds {end key, 0xFFFFFFFF}.
class StoredRunlist {
 public:
  StoredRunlist();

  // Appends a run at the current end key. Internal error for a key that is
  // not the end key, a length of 0, or a table already sorting.
  void Add(uint32_t key, uint32_t value, uint32_t length);
  // The value for `key`, or 0xFFFFFFFF (sparse, or at or beyond the end).
  uint32_t Lookup(uint32_t key) const;
  // Builds the value-ordered index that ReverseLookup needs (once).
  void BeginSorting();
  // The key whose value is `value`, or 0xFFFFFFFF when no run holds it.
  uint32_t ReverseLookup(uint32_t value) const;

  uint32_t count() const { return count_; }
  uint32_t endKey() const { return items_[count_].key; }

 private:
  struct Item {
    uint32_t key;
    uint32_t value;
  };
  std::vector<Item> items_;
  std::vector<uint32_t> index_;  // run numbers sorted by value
  bool sorting_ = false;
  uint32_t count_ = 0;
};

}  // namespace volcore
