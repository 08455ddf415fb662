// sizer_share.cpp --- the sizer slider's arithmetic and pattern filling
//
// Notes: the patterns are filled here rather than by printf, so that a
// pattern with another conversion cannot read arguments that are not there.
#include "ui/look/sizer_share.h"

#include <cstdint>
#include <limits>

int sizerShare(int value, int total, int low, int high) {
  const int64_t range = int64_t(high) - low;
  if (range <= 0) return 0;
  const int64_t share = int64_t(value) * total / range;
  if (share > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (share < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(share);
}

std::string fillSizerPattern(const std::string& pattern, int number) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'd') {
        out += std::to_string(number);
        ++i;
        continue;
      }
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}
