// device_forwarding.h --- ForwardingDevice and FaultyDevice: wrappers that fail on cue
#pragma once

#include <cstdint>
#include <set>

#include "engine/base/device.h"

namespace volcore {

// Forwards every transfer to another device and takes its geometry. A test
// overrides Transfer to drop, fail or log a call.
class ForwardingDevice : public simpledisk {
 public:
  explicit ForwardingDevice(simpledisk& target);
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;
  simpledisk& target() { return target_; }

 private:
  simpledisk& target_;
};

// Fails on cue: bad sectors (any transfer touching one fails), a short read
// (a read of more than one sector stops half-way and fails) and a full volume
// (writes at or beyond a sector fail). Counts the transfers it sees.
class FaultyDevice : public ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;

  std::set<uint32_t> badSectors;     // reads and writes touching these fail
  bool badOnWriteOnly = false;       // bad sectors fail writes only
  bool shortReads = false;           // multi-sector reads deliver half and fail
  uint32_t fullFrom = UINT32_MAX;    // writes reaching this sector fail
  uint32_t reads = 0, writes = 0;    // transfers seen
};

}  // namespace volcore
