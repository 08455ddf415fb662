// The Linux modules' fuzz body: ext2/ext3 and swap volumes made by mke2fs and
// mkswap, damaged by the input, then opened, checked and (when the check
// passes) imaged. Shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linuxfuzz {

// The volumes the input damages, as whole images: made once by the caller
// (the replay test's fixture, or the libFuzzer target's start-up).
struct Templates {
  std::vector<std::vector<uint8_t>> volumes;
};
void SetTemplates(Templates templates);
// Builds the templates with mke2fs and mkswap in `folder`.
Templates MakeTemplates(const std::string& folder);

// Input: byte 0 picks the template (and bit 7 the 2048-byte sector size);
// the rest are {u24 offset, u8 xor} groups applied to a copy of it. Offsets
// below 64 KiB hit the metadata of group 0 most of the time, larger ones
// wrap over the whole volume. Then the kind's processors run Open, the quick
// and the full check and, when those pass, imaging into a sink. The oracle:
// no internal error (code 1) and nothing written to the source. Answers how
// many processors imaged the volume.
int FuzzLinuxVolume(const uint8_t* data, size_t size);

}  // namespace linuxfuzz
