// processors.cpp --- the processor count from the affinity mask
#include "platform/win32/processors.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace win32 {

unsigned UsableProcessorCount() {
  // A machine with more processors than cpu_set_t holds answers EINVAL: ask
  // again with a larger set.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int answer = sched_getaffinity(0, size, set);
    const int count = answer == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (answer == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
    if (error != EINVAL) break;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1u;
}

}  // namespace win32
