// transpose.cpp --- in-place byte transposition by following permutation cycles
#include "backup/archive/transpose.h"

#include "library/bitmap.h"

namespace volcore {

void TransposeBytes(uint8_t* buffer, size_t a, size_t b) {
  if (a <= 1 || b <= 1) return;
  size_t n = a * b;
  Bitmap placed(static_cast<uint32_t>(n));
  // Position 0 and n - 1 are fixed points of this permutation.
  for (size_t start = 1; start + 1 < n; ++start) {
    if (placed.Test(static_cast<uint32_t>(start))) continue;
    size_t p = start;
    uint8_t carried = buffer[p];
    do {
      size_t target = p / a + b * (p % a);
      uint8_t displaced = buffer[target];
      buffer[target] = carried;
      carried = displaced;
      placed.Set(static_cast<uint32_t>(target));
      p = target;
    } while (p != start);
  }
}

}  // namespace volcore
