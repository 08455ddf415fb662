// compact_block_array.h --- a whole FAT in the link encoding, allocated by chunks
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "library/number_array.h"

namespace volcore {

// Link encoding of every FAT table the module keeps: a stored value of 0 is a
// free cluster, 1 a bad cluster, 2 an end of chain and n + 3 a link to n.
// Reading answers the stored value minus 3 (kLinkFree, kLinkBad, kLinkEnd or n).
inline constexpr int32_t kLinkFree = -3;
inline constexpr int32_t kLinkBad = -2;
inline constexpr int32_t kLinkEnd = -1;

// One allocation table indexed by cluster index, used only while a FAT copy is
// read or compared. Chunks of about sqrt(size) entries are allocated the
// first time a non-free value lands in them, so a sparsely used volume costs
// little memory.
class CompactBlockArray {
 public:
  CompactBlockArray() = default;
  ~CompactBlockArray() { Resize(0, 0); }
  CompactBlockArray(const CompactBlockArray&) = delete;
  CompactBlockArray& operator=(const CompactBlockArray&) = delete;

  // Drops every chunk and sizes the table for `count` entries holding cluster
  // indexes up to `maxValue`; every entry then reads free.
  void Resize(uint32_t count, uint32_t maxValue);

  // The entry's link (kLinkFree for a missing chunk). Outside the table:
  // internal error.
  int32_t Get(uint32_t index) const;
  // Stores a link; kLinkFree is refused with an internal error.
  void Set(uint32_t index, int32_t link);

  uint32_t Count() const { return count_; }

 private:
  std::vector<std::unique_ptr<NumberArray>> chunks_;
  uint32_t chunkSize_ = 0;
  uint32_t count_ = 0;
  uint32_t maxValue_ = 0;
};

}  // namespace volcore
