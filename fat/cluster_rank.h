// cluster_rank.h --- rank and select over a bitmap through its bit-count index
//
// The FAT module numbers used clusters by rank ("internal index"): the rank of
// a cluster is the number of used clusters below it, and select answers the
// cluster of a given rank. Both go through the 128-bit chunk counts of a
// BitmapRankIndex so that neither counts from the start of the bitmap.
#pragma once

#include <cstdint>

#include "library/bitmap_rank_index.h"

namespace volcore {

// Number of set bits below `position` (position may equal the bit count).
uint32_t RankBelow(const BitmapRankIndex& index, uint32_t position);

// Position of the set bit whose rank is n; the bitmap's count when there is
// no such bit ("none").
uint32_t SelectNth(const BitmapRankIndex& index, uint32_t n);

}  // namespace volcore
