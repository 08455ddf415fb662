// wait.cpp --- asking until done, more often at first
#include "tests/support/wait.h"

#include <algorithm>
#include <thread>

namespace stvtest {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound, std::chrono::milliseconds step) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  while (!done()) {
    const Clock::duration waited = Clock::now() - start;
    if (waited >= bound) return false;
    const bool long_wait = waited >= std::chrono::seconds(1);
    std::this_thread::sleep_for(long_wait ? std::max(step, std::chrono::milliseconds(500)) : step);
  }
  return true;
}

}  // namespace stvtest
