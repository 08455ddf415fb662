// device_memory.h --- MemoryDevice: a disk held as a byte vector
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/device.h"

namespace volcore {

// A device over an in-memory byte vector: for tests, and as the target of an
// image that is built in memory. Transfers outside the disk fail; op 5 is
// accepted and does nothing.
class MemoryDevice : public simpledisk {
 public:
  // A zeroed disk of `sectors` sectors.
  explicit MemoryDevice(uint32_t sectors, uint32_t sectorSize = 512);
  // A disk over the given bytes (a whole number of sectors).
  MemoryDevice(std::vector<uint8_t> bytes, uint32_t sectorSize = 512);

  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t* sector(uint32_t n) { return bytes_.data() + uint64_t{n} * sectorSize; }

 private:
  void SetGeometry();
  std::vector<uint8_t> bytes_;
};

}  // namespace volcore
