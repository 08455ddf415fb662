// bitmap_rank_index.cpp --- building the per-chunk running set-bit counts
#include "library/bitmap_rank_index.h"

#include <algorithm>
#include <bit>

namespace volcore {

namespace {

// Set bits among bits first .. first+n-1 of the bitmap (all within bounds).
uint32_t CountBits(const Bitmap& b, uint32_t first, uint32_t n) {
  const uint32_t* w = b.Words();
  uint32_t total = 0;
  // 64-bit positions: a chunk at the very end of a 2^32-bit map would wrap.
  uint64_t i = first;
  const uint64_t end = uint64_t{first} + n;
  while (i < end && (i & 31)) total += b.Test(static_cast<uint32_t>(i++));
  while (i + 32 <= end) {
    total += std::popcount(w[i >> 5]);
    i += 32;
  }
  while (i < end) total += b.Test(static_cast<uint32_t>(i++));
  return total;
}

}  // namespace

BitmapRankIndex::BitmapRankIndex(const Bitmap& bitmap) : bitmap(&bitmap) {
  const uint32_t bits = bitmap.Count();
  uint64_t total = bitmap.CountSet();
  uint32_t tail = bits % 128;
  if (tail && CountBits(bitmap, bits - tail, tail) == tail) total += 128 - tail;
  const uint32_t elements = bits / 128 + 2;
  // The counts are packed at most 31 bits wide; a larger total is refused by
  // the array rather than cut to 32 bits (2^32 would become an empty array).
  counts.Resize(elements, static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));

  uint32_t running = 0;
  for (uint32_t j = 0; j < elements; ++j) {
    counts.set(j, running);
    uint64_t first = uint64_t{j} * 128;
    if (first >= bits) continue;  // chunks beyond the bitmap add nothing
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(128, bits - first));
    uint32_t s = CountBits(bitmap, static_cast<uint32_t>(first), n);
    running += s == n ? 128 : s;
  }
}

}  // namespace volcore
