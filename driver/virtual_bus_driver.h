// virtual_bus_driver.h --- the concrete driver: the virtual bus, power and end-of-session events
#pragma once

#include <cstdint>

#include "driver/ios_port_driver.h"

namespace svx {

class VirtualBus;

class VirtualBusDriver : public BusPortDriver {
 public:
  explicit VirtualBusDriver(ios::DRP& drp) : BusPortDriver(drp) {}

  // Creates the control device (8 without memory; its own error after
  // deleting it), then registers with IOS.
  uint32_t OnDynamicInit() override;
  // Deletes the control device; 0.
  uint32_t OnDynamicExit() override;
  // When the session ends (not a log-off) every disk goes, then the workers stop.
  uint32_t OnEndSession(uint32_t ending, uint32_t flags) override;
  // WM_POWERBROADCAST: a suspend query closes every image, a failed suspend
  // or a resume reopens them. Always allows (1).
  uint32_t OnBroadcast(uint32_t message, uint32_t wParam, uint32_t lParam) override;
  // Wakes a mount waiting for the enumeration's end; 0xFFFF without a bus.
  uint16_t OnAepBootComplete(uint8_t* aep) override;
  // Reloads the timed-out IOP's timer; 0.
  uint16_t OnAepIopTimeout(uint8_t* aep) override;
  BusDevice* CreateBus() override;

  VirtualBus* virtualBus() const;
};

}  // namespace svx
