// runlist_builder.h --- encoder of NTFS run lists into a buffer of fixed capacity
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

// Size in bytes (1 to 5) of the signed field that stores value - base; the
// field's bytes go to `out` (5 bytes of room) when given.
uint32_t EncodeRunField(uint32_t value, uint32_t base, uint8_t* out = nullptr);

// Builds a run list run by run; consecutive runs (and consecutive sparse
// runs) merge. Exposed as NTFSProcessor::RunlistBuilder.
class NtfsRunlistBuilder {
 public:
  explicit NtfsRunlistBuilder(uint32_t capacity);

  // Appends `length` clusters at `cluster` (0xFFFFFFFF: sparse). Throws
  // FullCopyingRequired when the list no longer fits the capacity.
  void AddRun(uint32_t cluster, uint32_t length);
  // Writes the pending run and the terminating 0 byte.
  void Close();

  const uint8_t* data() const { return data_.data(); }
  uint32_t length() const { return length_; }

 private:
  void Flush();

  std::vector<uint8_t> data_;
  uint32_t length_ = 0;
  uint32_t room_;
  uint32_t pendingCluster_ = 0;
  uint32_t pendingLength_ = 0;
  uint32_t previousCluster_ = 0;
  bool closed_ = false;
};

}  // namespace volcore
