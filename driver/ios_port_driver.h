// ios_port_driver.h --- a port driver of IOS: event slots, calldowns, and the one that forwards to a bus
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/driver_object.h"

namespace svx {

class BusDevice;

// Keeps the device list where every target registers, routes IOS's events
// to their slots and receives IOS's requests through its calldowns.
class IosPortDriver : public IosDriver {
 public:
  explicit IosPortDriver(ios::DRP& drp) : IosDriver(drp) {}
  ~IosPortDriver() override;

  // The event routine: the AEP's function picks the slot, whose answer goes
  // to the AEP's result.
  void HandleEvent(uint8_t* aep);

  // Every slot answers 0xFFFF here, except that configuring a DCB inserts
  // the calldown.
  virtual uint16_t OnAepInitialize(uint8_t* aep) { return 0xFFFF; }
  virtual uint16_t OnAepBootComplete(uint8_t* aep) { return 0xFFFF; }
  virtual uint16_t OnAepConfigDcb(uint8_t* aep);
  virtual uint16_t OnAepUnconfigDcb(uint8_t* aep) { return 0xFFFF; }
  virtual uint16_t OnAepIopTimeout(uint8_t* aep) { return 0xFFFF; }
  virtual uint16_t OnAepDeviceInquiry(uint8_t* aep) { return 0xFFFF; }
  virtual uint16_t OnAepOther(uint8_t* aep) { return 0xFFFF; }
  // Wraps the IOP and hands it to the target that holds the DCB; completes
  // it at once with 0x1A without memory, 0x17 without such a target.
  virtual void OnIop(uint8_t* iop, uint8_t* dcb);

  ObjectList& devices() { return devices_; }

  // IOS's entries: the logical calldown takes the DCB the IOP was issued
  // for, the physical one its physical DCB.
  static void LogicalCalldown(uint8_t* iop);
  static void PhysicalCalldown(uint8_t* iop);

 protected:
  // The DCB at an AEP offset, when it lies in the arena.
  static uint8_t* DcbAt(uint8_t* aep, size_t offset);

 private:
  bool IsRegistered(const uint8_t* dcb);
  ObjectList devices_;
};

// Forwards IOS's events to its bus, created at AEP_INITIALIZE.
class BusPortDriver : public IosPortDriver {
 public:
  explicit BusPortDriver(ios::DRP& drp) : IosPortDriver(drp) {}
  // Deletes the bus (its disks first).
  ~BusPortDriver() override;

  virtual BusDevice* CreateBus() { return nullptr; }
  uint16_t OnAepInitialize(uint8_t* aep) override;
  uint16_t OnAepConfigDcb(uint8_t* aep) override;
  uint16_t OnAepUnconfigDcb(uint8_t* aep) override;
  uint16_t OnAepDeviceInquiry(uint8_t* aep) override;
  uint16_t OnAepOther(uint8_t* aep) override;
  virtual uint16_t OnAepPendUnconfigDcb(uint8_t* aep);
  virtual uint16_t OnAepAssociateDcb(uint8_t* aep);

  BusDevice* bus() const { return bus_.load(); }

 private:
  std::atomic<BusDevice*> bus_{nullptr};
};

}  // namespace svx
