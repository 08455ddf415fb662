// control_procedure.cpp --- static construction, message dispatch and the driver's static data
//
// Static construction is an explicit pair run by the messages that load and
// unload the driver, so that one process can load it again after unloading.
#include "driver/control_procedure.h"

#include <algorithm>
#include <mutex>

#include "driver/control/device_io_request.h"
#include "driver/device/device.h"
#include "driver/driver_object.h"
#include "driver/ios_port_driver.h"
#include "driver/virtual_bus_driver.h"
#include "driver/framework/memory.h"
#include "driver/framework/status.h"

namespace svx {

vmm::DDB svxdrvDDB = [] {
  vmm::DDB d;
  d.sdkVersion = 0x0400;
  d.versionMajor = 1;
  d.versionMinor = 1;
  const char name[8] = {'K', 'o', 'r', 'v', 'V', 'B', 'u', 's'};
  std::copy(name, name + 8, d.name);
  d.initOrder = 0x80000000;
  d.control = &ControlProcedure;
  d.referenceData = &svxdrvDRP;
  const char prev[4] = {'P', 'r', 'e', 'v'};
  std::copy(prev, prev + 4, d.prevMarker);
  d.size = 0x50;
  for (auto& r : d.reserved) std::copy(prev, prev + 4, r);  // reserved markers
  return d;
}();

namespace {
ios::Linkage svxdrvLinkage;
}

ios::DRP svxdrvDRP = [] {
  ios::DRP d;
  for (char& c : d.eyecatcher) c = 'X';
  d.loadGroupMask = 0x00080000;
  d.eventRoutine = &AsyncEventRoutine;
  d.linkage = &svxdrvLinkage;
  const char name[] = "KorvVBus";
  std::copy(name, name + 8, d.name);
  d.busType = 1;  // SCSI
  return d;
}();

namespace {

// Serialises loading and unloading with the messages other threads send
// (a ring-0 thread's end reports itself while the driver may be unloading).
std::recursive_mutex& Lifetime() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

DriverObject* staticDriver = nullptr;
bool constructed = false;

}  // namespace

void StaticConstruct() {
  std::lock_guard<std::recursive_mutex> hold(Lifetime());
  if (constructed) return;
  constructed = true;
  staticDriver = Create<VirtualBusDriver>(svxdrvDRP);
}

void StaticDestruct() {
  std::lock_guard<std::recursive_mutex> hold(Lifetime());
  delete staticDriver;
  staticDriver = nullptr;
  constructed = false;
}

void AsyncEventRoutine(uint8_t* aep) {
  // Not under the lifetime lock: a mount holds it while IOS enumerates.
  if (auto* driver = dynamic_cast<IosPortDriver*>(DriverObject::Current())) driver->HandleEvent(aep);
  else r0::Put16(aep, ios::kAepResult, 0xFFFF);
}

// Outside the lifetime lock: a call may wait (a mount for IOS, a user
// object for another thread's signal) while other calls go on.
static uint32_t DeviceIoControl(uint32_t esi) {
  DriverObject* driver = DriverObject::Current();
  Device* device = driver ? driver->controlDevice() : nullptr;
  if (!device) return kErrNotSupported;
  auto* params = static_cast<uint8_t*>(r0::Span(esi, vwin32::kDiocSize));
  if (!params) return kErrInvalidParameter;
  DeviceIoRequest request(device, params);
  uint32_t r;
  do {
    switch (request.code()) {
      case 0: r = device->OnCreate(&request); break;
      case 0xFFFFFFFF: r = device->OnClose(&request); break;
      default: r = device->OnDeviceControl(&request); break;
    }
  } while (r == kQueued);
  return r;
}

uint32_t ControlProcedure(uint32_t message, uint32_t ebx, uint32_t ecx, uint32_t edx,
                          uint32_t edi, uint32_t esi) {
  if (message == vmm::W32_DEVICEIOCONTROL) return DeviceIoControl(esi);
  std::lock_guard<std::recursive_mutex> hold(Lifetime());
  DriverObject* driver = DriverObject::Current();
  switch (message) {
    case vmm::Sys_Critical_Init:
      StaticConstruct();
      driver = DriverObject::Current();
      return driver ? driver->OnSysCriticalInit(ebx, esi, edx) : kNoDriverObject;
    case vmm::Sys_Dynamic_Device_Init: {
      StaticConstruct();
      driver = DriverObject::Current();
      if (!driver) {
        StaticDestruct();
        return kNoDriverObject;
      }
      const uint32_t r = driver->OnDynamicInit();
      if (r != kOk) StaticDestruct();
      return r;
    }
    case vmm::Sys_Dynamic_Device_Exit:
      if (driver) {
        if (!driver->canUnload()) return kErrInvalidParameter;
        if (const uint32_t r = driver->OnDynamicExit()) return r;
      }
      StaticDestruct();
      return kOk;
    case vmm::Thread_Not_Executeable:
      if (driver) driver->OnThreadNotExecuteable(edi);
      return kOk;
  }
  if (!driver) return kNoDriverObject;
  switch (message) {
    case vmm::VM_Init: return driver->OnVmInit(ebx);
    case vmm::Destroy_VM: return driver->OnDestroyVm(ebx);
    case vmm::Kernel32_Initialized: return driver->OnKernel32Initialized();
    default: return driver->OnOtherMessage(message, ebx, ecx, edx, edi, esi);
  }
}

}  // namespace svx
