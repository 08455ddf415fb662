// A memory device that logs which sectors were written to it: what an image
// stored, or what a copy touched. Header-only; the test links the engine.
#pragma once

#include <cstdint>
#include <set>

#include "engine/device/device_memory.h"

namespace stvtest {

class RecordingDevice : public volcore::MemoryDevice {
 public:
  using MemoryDevice::MemoryDevice;
  bool Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) override {
    if (op == volcore::kTransferWrite)
      for (uint32_t i = 0; i < count; ++i) written.insert(start + i);
    return MemoryDevice::Transfer(op, start, buffer, count, done);
  }
  std::set<uint32_t> written;
};

}  // namespace stvtest
