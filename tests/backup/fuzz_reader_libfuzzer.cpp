// libFuzzer entry for the archive reader (built with clang, -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>

#include "fuzz_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archtest::FuzzArchiveReader(data, size);
  return 0;
}
