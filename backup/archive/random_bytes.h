// random_bytes.h --- random bytes for archive ids, password salts and volume ids
#pragma once

#include <cstddef>

namespace volcore {

// Fills n bytes from the operating system's random source, so that two archives
// made in the same second get different ids and salts are not predictable.
void FillRandomBytes(void* buffer, size_t n);

// Test seam: a source that replaces the system's one until reset with nullptr.
using RandomSource = void (*)(void* buffer, size_t n);
void SetRandomSource(RandomSource source);

}  // namespace volcore
