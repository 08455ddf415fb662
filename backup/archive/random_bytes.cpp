// random_bytes.cpp --- FillRandomBytes over the system random source
#include "backup/archive/random_bytes.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>

namespace volcore {

namespace {

std::atomic<RandomSource> g_source{nullptr};

// std::random_device draws from getrandom / the kernel's entropy pool on Linux.
void SystemRandom(void* buffer, size_t n) {
  std::random_device device;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    uint32_t word = device();
    size_t take = n < sizeof word ? n : sizeof word;
    std::memcpy(out, &word, take);
    out += take;
    n -= take;
  }
}

}  // namespace

void FillRandomBytes(void* buffer, size_t n) {
  RandomSource source = g_source.load();
  (source ? source : SystemRandom)(buffer, n);
}

void SetRandomSource(RandomSource source) { g_source.store(source); }

}  // namespace volcore
