// compact_block_array.cpp --- a whole FAT in the link encoding, allocated by chunks
#include "fat/compact_block_array.h"

#include "engine/base/error.h"
#include "fat/fat_errors.h"

namespace volcore {
namespace {

// Keeps a table of cluster links in separately allocated chunks. Resize picks the chunk length
// from the square root of the storage size, and Set allocates a chunk on its first write. Get
// answers free for a chunk that was never written.
uint32_t IntegerSqrt(uint32_t n) {
  if (n < 2) return n;
  uint64_t x = n, y = (x + 1) / 2;
  while (y < x) {  // Newton iteration from above
    x = y;
    y = (x + n / x) / 2;
  }
  return static_cast<uint32_t>(x);
}

}  // namespace

void CompactBlockArray::Resize(uint32_t count, uint32_t maxValue) {
  chunks_.clear();
  count_ = count;
  maxValue_ = maxValue;
  chunkSize_ = 0;
  if (count == 0) return;
  chunkSize_ = IntegerSqrt(NumberArray::StorageSize(count, maxValue + 2) / 4);
  // A length below 2 would give nearly one chunk per entry, so a tiny table becomes a single
  // chunk.
  if (chunkSize_ < 2) chunkSize_ = count;
  chunks_.resize((count + chunkSize_ - 1) / chunkSize_);
}

int32_t CompactBlockArray::Get(uint32_t index) const {
  if (count_ == 0) throw Error(fat_errors::kEmptyCompactGet);
  if (index >= count_) throw Error(fat_errors::kCompactIndexGet);
  const NumberArray* chunk = chunks_[index / chunkSize_].get();
  if (!chunk) return kLinkFree;
  return static_cast<int32_t>(chunk->get(index % chunkSize_)) - 3;
}

void CompactBlockArray::Set(uint32_t index, int32_t link) {
  if (count_ == 0) throw Error(fat_errors::kEmptyCompactSet);
  if (index >= count_) throw Error(fat_errors::kCompactIndexSet);
  if (link <= kLinkFree) throw Error(fat_errors::kSetInvalidBlock);
  std::unique_ptr<NumberArray>& chunk = chunks_[index / chunkSize_];
  if (!chunk) {
    uint32_t slot = index / chunkSize_;
    // The last chunk holds only the remainder: 10 entries in chunks of 4 leave it 2.
    uint32_t entries = slot + 1 == chunks_.size() ? count_ - slot * chunkSize_ : chunkSize_;
    chunk = std::make_unique<NumberArray>(entries, maxValue_ + 2);
  }
  chunk->set(index % chunkSize_, static_cast<uint32_t>(link + 3));
}

}  // namespace volcore
