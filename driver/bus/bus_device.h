// bus_device.h --- the bus IOS sees: its adapters, its IOS DDB and the DCB events it routes
#pragma once

#include <cstdint>

#include "driver/device/device.h"

namespace ios {
struct Linkage;
}

namespace svx {

class BusAdapter;

class BusDevice : public Device {
 public:
  // Four adapters on a SCSI bus (type 1), else one. IOS's services are
  // reached through `linkage`.
  BusDevice(ios::Linkage* linkage, uint8_t busType);
  // Deletes the adapters (and their targets) first, then releases the DDB:
  // a target's worker may still use its DCB until it has stopped.
  ~BusDevice() override;

  virtual BusAdapter* CreateAdapter(uint8_t number) { return nullptr; }
  // Creates adapters 0 to count - 1 and their targets; true when any exists.
  bool CreateAdapters();
  // Once: a 32-byte IOS DDB holding the adapter count; true when one exists.
  bool CreateDdb();
  // The first adapter's free address; 0xFFFFFFFF when none has one.
  uint32_t AllocateAddress();
  // Asks IOS to enumerate the bus (without waiting).
  void Reenumerate();
  BusAdapter* FindAdapter(uint8_t number);
  // A physical DCB that one of the adapters' targets holds.
  bool OwnsDcb(const uint8_t* dcb);

  // IOS's events for a DCB; 20 when no adapter or target fits.
  uint32_t DeviceInquiry(uint8_t* dcb);
  uint32_t ConfigureDcb(uint8_t* dcb);
  uint32_t PendUnconfigure(uint8_t* dcb);
  uint32_t Unconfigure(uint8_t* dcb);
  uint32_t Associate(uint8_t* aep);

  ObjectList& adapters() { return adapters_; }
  uint8_t* ddb() const { return ddb_; }
  uint8_t busType() const { return busType_; }
  // Highest target (low byte) and LUN (high byte), set by adapter creation.
  uint16_t limits() const { return limits_; }

 protected:
  uint16_t limits_ = 0;

 private:
  uint32_t CallIos(void* isp);
  BusAdapter* AdapterOwning(const uint8_t* dcb);

  ios::Linkage* linkage_;
  uint8_t* ddb_ = nullptr;
  uint8_t busType_;
  uint8_t adapterCount_;
  ObjectList adapters_;
};

}  // namespace svx
