// bitmap_rank.h --- rank and select over a bitmap through its bit-count index
//
// Modules number the used blocks of a volume by rank: the rank of a position
// is the number of set bits below it, and select answers the position of a
// given rank. Both go through the 128-bit chunk counts of a BitmapRankIndex so
// that neither counts from the start of the bitmap.
#pragma once

#include <cstdint>

#include "library/bitmap_rank_index.h"

namespace volcore {

// Number of set bits below `position` (position may equal the bit count).
uint32_t RankBelow(const BitmapRankIndex& index, uint32_t position);

// Position of the set bit whose rank is n; the bitmap's count when there is
// no such bit ("none").
uint32_t SelectNth(const BitmapRankIndex& index, uint32_t n);

// Position of the n-th clear bit (from 0) below the bitmap's count; the count
// when there are not that many.
uint32_t SelectNthClear(const BitmapRankIndex& index, uint32_t n);

}  // namespace volcore
