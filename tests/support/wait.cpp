// wait.cpp --- asking until done, more often at first
#include "tests/support/wait.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tests/support/program_work.h"

namespace stvtest {

namespace {

using Clock = std::chrono::steady_clock;

// The pause before the next question: `step` for the first second, then
// half a second at least.
void pause(Clock::time_point start, std::chrono::milliseconds step) {
  const bool long_wait = Clock::now() - start >= std::chrono::seconds(1);
  std::this_thread::sleep_for(long_wait ? std::max(step, std::chrono::milliseconds(500)) : step);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound, std::chrono::milliseconds step) {
  const Clock::time_point start = Clock::now();
  while (!done()) {
    if (Clock::now() - start >= bound) return false;
    pause(start, step);
  }
  return true;
}

bool wait_while_working(const std::function<bool()>& done, std::string* why, std::chrono::milliseconds step) {
  const Clock::time_point start = Clock::now();
  Patience patience;
  while (!done()) {
    if (!patience.goes_on()) {
      if (why != nullptr)
        *why = patience.why();
      else
        std::fprintf(stderr, "a wait on the programs gave up: they %s\n", patience.why().c_str());
      return false;
    }
    pause(start, step);
  }
  return true;
}

}  // namespace stvtest
