// runlist_reader.h --- decoder of the run list of one non-resident NTFS attribute
#pragma once

#include <cstdint>

namespace volcore {

// Adds a little-endian two's-complement field of `size` bytes (1 to 5; a
// fifth byte must be 0x00 or 0xFF) to `base`. Throws "Runlist corrupted" for
// a bad size or when the sum leaves 0..0xFFFFFFFF.
uint32_t ReadRunField(const uint8_t* bytes, uint32_t size, uint32_t base);

// Iterates the runs of an attribute's run list. The attribute bytes must stay
// alive and unchanged while the reader is used; `attributeLength` bounds
// every read. Clusters are checked against `clusterCount`.
class RunlistReader {
 public:
  // `attribute` points at an attribute header of `attributeLength` bytes (its
  // length field, already checked against the record by the caller). Throws
  // the internal error when the attribute is resident.
  RunlistReader(uint32_t clusterCount, const uint8_t* attribute);

  // The next run: cluster (0xFFFFFFFF for a sparse run) and length in
  // clusters. False at the terminating 0 byte. Throws "Runlist corrupted".
  bool Next(uint32_t& cluster, uint32_t& length);

 private:
  uint32_t clusterCount_;
  const uint8_t* cursor_;
  uint32_t remaining_;
  uint32_t running_ = 1;  // previous LCN + 1
};

}  // namespace volcore
