// list_columns.cpp --- proportional width distribution over the stretchable columns
#include "ui/widgets/list_columns.h"

#include <algorithm>
#include <cstdint>

bool distributeWidths(std::vector<ColumnWidth>& columns, int available, int lastAvailable) {
  int64_t sum = 0, total = 0;
  for (const ColumnWidth& c : columns) {
    sum += c.size;
    if (c.stretch) total += c.size;
  }
  if (total <= 0 || available == sum || available == lastAvailable) return false;
  int64_t d = available - sum;
  std::vector<int> sizes(columns.size());
  std::vector<bool> pinned(columns.size(), false);
  if (d > 0) {
    for (size_t i = 0; i < columns.size(); ++i)
      sizes[i] = columns[i].stretch ? static_cast<int>(columns[i].size + columns[i].size * d / total) : columns[i].size;
  } else {
    // A pass that pins a column starts over with the others sharing what is left.
    for (bool again = true; again;) {
      again = false;
      for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnWidth& c = columns[i];
        if (!c.stretch || pinned[i]) {
          sizes[i] = pinned[i] ? std::max(c.minWidth, 0) : c.size;
          continue;
        }
        sizes[i] = static_cast<int>(c.size + (total > 0 ? c.size * d / total : 0));
        if (sizes[i] <= 0 || sizes[i] < c.minWidth) {
          pinned[i] = true;
          d += c.minWidth - c.size;
          total -= c.size;
          again = true;
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < columns.size(); ++i) columns[i].size = sizes[i];
  // What rounding left over goes to the right-most stretchable column that can take it.
  int64_t now = 0;
  for (const ColumnWidth& c : columns) now += c.size;
  for (size_t i = columns.size(); i-- > 0;) {
    ColumnWidth& c = columns[i];
    if (!c.stretch) continue;
    const int64_t size = c.size + available - now;
    if (size > 0 && size >= c.minWidth) {
      c.size = static_cast<int>(size);
      break;
    }
  }
  return true;
}
