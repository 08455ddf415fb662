// processors.h --- how many processors the process may run on
#pragma once

namespace win32 {

// The processors the calling thread may run on (its affinity mask, as nproc
// counts them), at least 1. Under `taskset -c 0,1` this is 2 however many the
// machine has.
unsigned UsableProcessorCount();

}  // namespace win32
