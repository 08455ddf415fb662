// volume_lock.h --- DOS's volume locks, through INT 21h in nested V86 execution
#pragma once

#include <cstdint>

#include "driver/framework/kernel_object.h"

namespace svx {

// One DOS drive: a logical volume (drive number 1 = A:) or a physical drive
// (BIOS drive number). Each call answers 0, or DOS's error code.
class VolumeLock : public KernelObject {
 public:
  static constexpr uint32_t kLogical = 0;
  static constexpr uint32_t kPhysical = 1;

  VolumeLock(uint32_t kind, uint8_t drive) : kind_(kind), drive_(drive) {}

  // 87 for a kind other than logical or physical.
  uint32_t Lock(uint8_t level, uint16_t permissions);
  uint32_t Unlock();
  uint32_t GetLockState(uint32_t* level, uint32_t* permissions);

 private:
  // INT 21h AX=440Dh with the given CX, BL = drive, BH and DX as given.
  uint32_t Ioctl(uint16_t minor, uint8_t bh, uint16_t dx, uint32_t* ax, uint32_t* cx);

  uint32_t kind_;
  uint8_t drive_;
};

}  // namespace svx
