// libFuzzer entry of one target; STV_FUZZ_BODY names its body (set by CMake).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  stvfuzz::STV_FUZZ_BODY(data, size);
  return 0;
}
