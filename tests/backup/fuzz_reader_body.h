// The archive reader's fuzz body: shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archtest {

// A small valid archive (a disk item and a partition item) to mutate.
const std::vector<uint8_t>& SeedArchive();

// Input: byte 0 bit 7 set: the rest is a whole archive. Otherwise bytes 1-2 cut
// that many bytes off the seed's end and the rest are {u16 offset, u8 xor}
// triples applied to it. Then every reader operation runs over the result.
void FuzzArchiveReader(const uint8_t* data, size_t size);

}  // namespace archtest
