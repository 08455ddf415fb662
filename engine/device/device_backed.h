// device_backed.h --- BackedDisk: an engine disk (stddisk) whose raw sectors come from another device
#pragma once

#include "engine/base/device.h"

namespace volcore {

// Gives any simpledisk (a memory disk, a faulty wrapper, an archive stream)
// the engine disk's careful transfer: counting, dirty flag, and the
// sector-by-sector fallback with the disk-I/O error question.
class BackedDisk : public stddisk {
 public:
  explicit BackedDisk(simpledisk& raw);
  bool RawTransfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count) override;
  bool isPresent() override { return true; }

 private:
  simpledisk& raw_;
};

}  // namespace volcore
