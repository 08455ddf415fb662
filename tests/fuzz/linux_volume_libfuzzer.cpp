// libFuzzer entry for the Linux modules (built with clang, -fsanitize=fuzzer):
// the input damages ext2/ext3 and swap templates made at start-up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/linux_volume_fuzz_body.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("LINUX_FUZZ_TEMPLATES");
  linuxfuzz::SetTemplates(linuxfuzz::MakeTemplates(folder ? folder : "."));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  linuxfuzz::FuzzLinuxVolume(data, size);
  return 0;
}
