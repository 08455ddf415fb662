// bitmap_rank_index.h --- running set-bit counts over a bitmap, per 128-bit chunk
#pragma once

#include <cstdint>

#include "library/bitmap.h"
#include "library/number_array.h"

namespace volcore {

// counts[j] is the number of set bits in the 128-bit chunks 0 .. j-1, so the
// used blocks of chunks a .. b-1 are counts[b] - counts[a]. A chunk whose
// existing bits are all set counts as 128 (this only matters for a partial
// last chunk). `bitmap` is not owned and must not change while in use.
class BitmapRankIndex {
 public:
  explicit BitmapRankIndex(const Bitmap& bitmap);

  const Bitmap* bitmap;
  NumberArray counts;  // (bitmap count / 128) + 2 elements
};

}  // namespace volcore
