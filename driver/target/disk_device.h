// disk_device.h --- a SCSI disk target over a medium, and the one that also reports its geometry
#pragma once

#include <cstdint>

#include "driver/target/target_device.h"

namespace svx {

class DiskMedium;
class Mutex;

// The medium is null while the image is closed (a suspend): the unit is then
// not ready. Every use of the medium, and closing or replacing it, holds the
// target's I/O lock.
class DiskDevice : public ScsiTargetDevice {
 public:
  explicit DiskDevice(uint32_t id);
  ~DiskDevice() override;

  // Stores the DCB; 0xE0000005 without a medium; else the DCB gets the
  // maximum transfer (no limit), the sector count, the block size and the
  // removable flag of the medium.
  uint32_t Configure(uint8_t* dcb) override;
  // 0 with a medium, 20 without.
  uint32_t TestUnitReady() override;
  // 21 without a medium; 0x30000004 for a read not yet on the worker and not
  // marked synchronous (IOR flag 0x100); otherwise the medium reads.
  uint32_t ReadBlocks(IoRequest* request, uint32_t lba, uint32_t count, void* buffer, uint32_t size) override;
  // READ CAPACITY (8 bytes: last LBA, block size, big-endian); other opcodes 50.
  uint32_t ExecuteOtherCdb(IoRequest* request) override;
  // The last LBA and the bytes per sector; 21 without a medium.
  virtual uint32_t GetCapacity(uint32_t* lastLba, uint32_t* blockSize);

 protected:
  // Replaces the medium (null closes it), deleting the old one.
  void SetMedium(DiskMedium* medium);
  bool HasMedium();
  // Holders of the I/O lock may use medium_.
  Mutex* ioLock_;
  DiskMedium* medium_ = nullptr;
};

class GeometryDiskDevice : public DiskDevice {
 public:
  using DiskDevice::DiskDevice;
  // Also heads, cylinders, sectors per track, and device type 0 (disk).
  uint32_t Configure(uint8_t* dcb) override;
};

}  // namespace svx
