// affinity.cpp --- a thread with a narrowed affinity mask
#include "tests/support/affinity.h"

#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

namespace stvtest {

bool OnProcessors(unsigned count, const std::function<void()>& body) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < static_cast<int>(count))
    return false;
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &narrowed);
      ++taken;
    }
  }
  // The mask is the thread's own: the rest of the test process keeps its processors.
  std::thread worker([&] {
    if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) {
      ADD_FAILURE() << "sched_setaffinity refused a mask of " << count << " processors";
      return;
    }
    body();
  });
  worker.join();
  return true;
}

}  // namespace stvtest
