// virtual_bus.h --- the driver's bus: archive disks mounted and dismounted through IOS's enumeration
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/bus/bus_adapter.h"
#include "driver/bus/bus_device.h"

namespace svx {

class Mutex;
class Semaphore;
class TargetDevice;
class VirtualDisk;

// What a client asks to mount: an archive item (kind 1) as a disk that asks
// for the lowest letter of the drive mask (bit 0 = A:).
struct MountDescriptor {
  uint32_t kind = 1;
  uint32_t driveMask = 0;
  bool fixed = true;
  const char16_t* before = nullptr;  // volume name before the number
  const char16_t* after = nullptr;   // and after it
  uint32_t item = 0;
};

// Creates no targets by itself: they come only from mounts.
class VirtualAdapter : public BusAdapter {
 public:
  using BusAdapter::BusAdapter;
};

class VirtualBus : public BusDevice {
 public:
  VirtualBus(ios::Linkage* linkage, uint8_t busType);
  ~VirtualBus() override;
  // 0, or 8 when its locks could not be made (or its worker).
  uint32_t error() const;

  BusAdapter* CreateAdapter(uint8_t number) override;

  // Mounts one at a time. `id` gets the address even when it is 0xFFFFFFFF.
  // 0 once IOS has enumerated and configured the disk; 20 no free address or
  // the disk did not appear (it is deleted again); 50 a kind other than 1;
  // 87 no letter A to Z in the mask, or the item cannot be opened; 21 the
  // archive cannot be read; 8 no memory.
  uint32_t Mount(const MountDescriptor& descriptor, uint32_t* id);
  // 0 (IOS drops the disk after the enumeration it starts), 5 volume in
  // use, 20 unknown id.
  uint32_t Dismount(uint32_t id);
  // Waits until IOS reports the end of the enumeration it starts.
  uint32_t WaitForDisk(TargetDevice* disk);
  // Wakes a mount that waits (AEP_BOOT_COMPLETE).
  void SignalArrival();
  void DeleteAllDisks();
  void SetImagesOpen(bool open);

 private:
  Mutex* mounting_;
  Semaphore* arrival_;
  std::atomic<TargetDevice*> awaited_{nullptr};
};

}  // namespace svx
