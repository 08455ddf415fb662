// disk_medium.h --- a medium a disk target serves: geometry, capacity and sector reads
#pragma once

#include <cstdint>

#include "driver/framework/kernel_object.h"

namespace svx {

// NT's DISK_GEOMETRY layout (24 bytes).
struct DiskGeometry {
  int64_t cylinders;
  uint32_t mediaType;          // 12: fixed medium
  uint32_t tracksPerCylinder;  // heads
  uint32_t sectorsPerTrack;
  uint32_t bytesPerSector;
};
static_assert(sizeof(DiskGeometry) == 24);

class DiskMedium : public KernelObject {
 public:
  explicit DiskMedium(bool fixed);

  virtual uint32_t BytesPerSector() const { return geometry_.bytesPerSector; }
  // Cylinders x heads x sectors per track, in 64 bits.
  virtual uint64_t TotalSectors() const;
  virtual bool IsFixed() const { return fixed_; }
  // Reads `count` sectors from `first` into `buffer` of *size bytes. The base
  // fills the buffer with zeros.
  virtual uint32_t Read(uint32_t first, uint32_t count, void* buffer, uint32_t* size);
  virtual uint32_t Unsupported() { return 50; }
  virtual uint32_t Write(uint32_t first, uint32_t count, const void* buffer, uint32_t* size) { return 0; }
  virtual uint32_t GetGeometry(DiskGeometry* out) const;
  // The last sector (total - 1) and the bytes per sector.
  virtual uint32_t GetCapacity(uint32_t* lastSector, uint32_t* bytesPerSector) const;

  const DiskGeometry& geometry() const { return geometry_; }

 protected:
  bool fixed_;
  DiskGeometry geometry_;
};

}  // namespace svx
