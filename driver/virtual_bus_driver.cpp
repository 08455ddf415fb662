// virtual_bus_driver.cpp --- the driver's bus and its system events
#include "driver/virtual_bus_driver.h"

#include "driver/bus/virtual_bus.h"
#include "driver/control/control_device.h"
#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {
constexpr uint32_t kWmPowerBroadcast = 0x218;
constexpr uint32_t kPbtQuerySuspend = 0;
constexpr uint32_t kPbtQuerySuspendFailed = 2;
constexpr uint32_t kPbtResumeSuspend = 7;
}  // namespace

// Two ways to fail: no object at all answers kErrNotEnoughMemory, while an object that reports an
// error through the out parameter is deleted and its own code returned. IOS registration comes
// last, so neither failure reaches it.
uint32_t VirtualBusDriver::OnDynamicInit() {
  // A second load message finds the driver running: making a second control
  // device would fail and unload it.
  if (controlDevice()) return kOk;
  uint32_t error = kOk;
  ControlDevice* device = Create<ControlDevice>(&error);
  if (!device) return kErrNotEnoughMemory;
  if (error) {
    delete device;
    return error;
  }
  return BusPortDriver::OnDynamicInit();
}

uint32_t VirtualBusDriver::OnDynamicExit() {
  delete controlDevice();  // clears the driver's reference with it
  return kOk;
}

// The cast is unchecked: it holds because CreateBus makes nothing but a VirtualBus. Without a bus
// the result is null, so callers test it.
VirtualBus* VirtualBusDriver::virtualBus() const { return static_cast<VirtualBus*>(bus()); }

uint32_t VirtualBusDriver::OnEndSession(uint32_t ending, uint32_t flags) {
  // The top bit of flags marks a log-off: 0x80000000 is negative as int32_t and keeps the disks, 0
  // deletes them.
  if (ending && static_cast<int32_t>(flags) >= 0)
    if (VirtualBus* b = virtualBus()) b->DeleteAllDisks();
  return BusPortDriver::OnEndSession(ending, flags);
}

uint32_t VirtualBusDriver::OnBroadcast(uint32_t message, uint32_t wParam, uint32_t) {
  VirtualBus* b = virtualBus();
  if (message != kWmPowerBroadcast || !b) return 1;
  // Any other power event leaves the images as they are.
  if (wParam == kPbtQuerySuspend) b->SetImagesOpen(false);
  else if (wParam == kPbtQuerySuspendFailed || wParam == kPbtResumeSuspend) b->SetImagesOpen(true);
  return 1;
}

uint16_t VirtualBusDriver::OnAepBootComplete(uint8_t*) {
  VirtualBus* b = virtualBus();
  if (!b) return 0xFFFF;
  b->SignalArrival();
  return 0;
}

uint16_t VirtualBusDriver::OnAepIopTimeout(uint8_t* aep) {
  // A null Span skips the reload, yet the answer is still 0.
  if (auto* iop = static_cast<uint8_t*>(r0::Span(r0::Get32(aep, ios::kAepIop), ios::kIopSize)))
    r0::Put16(iop, ios::kIopTimer, r0::Get16(iop, ios::kIopTimerInitial));
  return 0;
}

BusDevice* VirtualBusDriver::CreateBus() {
  VirtualBus* b = Create<VirtualBus>(drp_.linkage, drp_.busType);
  // A bus that reports an error is deleted here, so the caller gets a working bus or null.
  if (b && b->error()) {
    delete b;
    return nullptr;
  }
  return b;
}

}  // namespace svx
