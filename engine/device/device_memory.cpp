// device_memory.cpp --- MemoryDevice transfers
#include "engine/device/device_memory.h"

#include <cstring>

namespace volcore {

// Serves sector transfers by copying to and from a byte vector whose size fixes the geometry. A
// request must lie wholly inside the vector; otherwise nothing is copied and `done` stays 0.
MemoryDevice::MemoryDevice(uint32_t sectors, uint32_t size)
    : bytes_(uint64_t{sectors} * size) {
  sectorSize = size;
  SetGeometry();
}

MemoryDevice::MemoryDevice(std::vector<uint8_t> bytes, uint32_t size) : bytes_(std::move(bytes)) {
  sectorSize = size;
  // Drops a partial last sector: 1300 bytes of 512-byte sectors become 1024.
  bytes_.resize(bytes_.size() / size * size);
  SetGeometry();
}

void MemoryDevice::SetGeometry() {
  uint64_t sectors = bytes_.size() / sectorSize;
  // An empty disk also gets lastSector 0, like a disk of one sector; the size check in Transfer
  // still refuses its reads.
  lastSector = sectors ? static_cast<uint32_t>(sectors - 1) : 0;
  lastCylinder = lastSector / (maxHead + 1u) / sectorsPerTrack;
}

bool MemoryDevice::Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count,
                            uint32_t& done) {
  done = 0;
  if (op == kTransferCommit) return true;
  uint64_t offset = uint64_t{start} * sectorSize;
  uint64_t length = uint64_t{count} * sectorSize;
  if (offset + length > bytes_.size()) return false;
  if (length == 0) return true;
  if (op == kTransferRead)
    std::memcpy(buffer, bytes_.data() + offset, length);
  else if (op == kTransferWrite)
    std::memcpy(bytes_.data() + offset, buffer, length);
  else
    return false;
  done = count;
  return true;
}

}  // namespace volcore
