// partition_bar_layout.h --- how a bar of partition boxes splits its width
#pragma once

#include <cstdint>
#include <vector>

// Every box is at least this wide; the bar scrolls in steps of it.
constexpr int kPartitionBoxMinimum = 24;

// Widths of boxes of `sizes` (sectors) across `width` pixels: each box the
// minimum plus its share of what is left, truncated; the last box takes the
// rest, so that the bar fills the width exactly. A bar narrower than the
// minimums is laid out at the minimums. Sizes that sum to 0 share equally.
std::vector<int> partitionBoxWidths(const std::vector<uint32_t>& sizes, int width);
