// disk_medium.cpp --- the medium base: geometry and capacity
#include "driver/disk/disk_medium.h"

#include <cstring>

#include "driver/framework/status.h"

namespace svx {

// Supplies a medium's defaults: zero cylinders, and so zero capacity, until a derived class fills
// in the geometry, and reads that yield zeros.
DiskMedium::DiskMedium(bool fixed) : fixed_(fixed), geometry_{0, 12, 0, 63, 512} {}

uint64_t DiskMedium::TotalSectors() const {
  // Widening before the first multiplication keeps the whole product in 64 bits.
  return static_cast<uint64_t>(static_cast<uint32_t>(geometry_.cylinders)) * geometry_.tracksPerCylinder *
         geometry_.sectorsPerTrack;
}

uint32_t DiskMedium::Read(uint32_t, uint32_t, void* buffer, uint32_t* size) {
  if (buffer && size) std::memset(buffer, 0, *size);
  return kOk;
}

uint32_t DiskMedium::GetGeometry(DiskGeometry* out) const {
  *out = geometry_;
  return kOk;
}

uint32_t DiskMedium::GetCapacity(uint32_t* lastSector, uint32_t* bytesPerSector) const {
  // An empty medium reports last sector 0, since total - 1 would wrap.
  const uint64_t total = TotalSectors();
  *lastSector = total ? static_cast<uint32_t>(total - 1) : 0;
  *bytesPerSector = geometry_.bytesPerSector;
  return kOk;
}

}  // namespace svx
