// control_device.h --- this driver's control device: driver information, disks, mount and dismount
#pragma once

#include <cstdint>

#include "driver/control/client_control_device.h"

namespace svx {

class VirtualBus;

// Clears the drive icons an earlier session left (before any client can
// open the driver). Queries: 1 driver information, 2 the disks' ids, 3 one
// disk's information. Commands: 10 mount, 11 dismount; the user objects
// otherwise. Before IOS has made the bus, disks and mounts answer 20.
class ControlDevice : public ClientControlDevice {
 public:
  explicit ControlDevice(uint32_t* error);

  uint32_t Query(DeviceIoRequest* request, const uint8_t* record) override;
  uint32_t Command(DeviceIoRequest* request, const uint8_t* record) override;

 private:
  static VirtualBus* Bus();
  uint32_t DriverInformation(uint32_t outSize, uint32_t out);
  uint32_t ListDisks(uint32_t outSize, uint32_t out);
  uint32_t DiskInformation(uint32_t inSize, uint32_t in, uint32_t outSize, uint32_t out);
  uint32_t Mount(uint32_t paramSize, uint32_t param);
  uint32_t Dismount(uint32_t paramSize, uint32_t param);
};

}  // namespace svx
