// partition_bar_layout.cpp --- box widths of the partition bar
//
// Notes: sizes are unsigned sector counts and disks of more than 2^31
// sectors are ordinary, so the sum is 64-bit and the share a double.
#include "ui/widgets/partition_bar_layout.h"

#include <algorithm>

std::vector<int> partitionBoxWidths(const std::vector<uint32_t>& sizes, int width) {
  std::vector<int> widths(sizes.size(), kPartitionBoxMinimum);
  if (sizes.empty()) return widths;
  const int n = static_cast<int>(sizes.size());
  const int64_t spare = std::max<int64_t>(int64_t{width} - int64_t{kPartitionBoxMinimum} * n, 0);
  uint64_t total = 0;
  for (uint32_t size : sizes) total += size;
  // Pixels per sector; areas that sum to nothing get boxes of equal width.
  const double k = total != 0 ? static_cast<double>(spare) / static_cast<double>(total) : 0.0;
  const double equal = static_cast<double>(spare) / n;
  int x = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double share = total != 0 ? sizes[i] * k : equal;
    widths[i] = static_cast<int>(share + kPartitionBoxMinimum);
    x += widths[i];
  }
  widths[n - 1] = std::max(width, kPartitionBoxMinimum * n) - x;
  return widths;
}
