// command_view.h --- the sorted partition view and its options (commands 94 to 102)
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

class holder;

struct ViewOptions {
  bool includeTables = false;  // 94: extended tables that are not primary
  uint32_t computerFilter = 0;  // 95: computer number, 0 = all
  bool descending = false;     // 96
  uint32_t diskFilter = 0;     // 97: disk number, 0 = all
  int8_t letterFamily = 7;     // 98
  uint8_t sortKey = 2;         // 99: 1 letter/number, 2 table order, 3 start, 4 size
  bool useNumbers = false;     // 100
  uint8_t numberScheme = 0;    // 101
  bool skipFree = false;       // 102
};

ViewOptions& viewOptions();
// Back to the defaults, with the given letter family.
void resetViewOptions(int8_t family);
void rebuildSortedView();
const std::vector<holder*>& sortedView();
// The holder after `h` in the view (the first for null); null at the end.
holder* nextInView(holder* h);

}  // namespace volcore
