// ios_port_driver.cpp --- IOS's events and requests reaching the driver
#include "driver/ios_port_driver.h"

#include <cstring>

#include "driver/bus/bus_device.h"
#include "driver/framework/status.h"
#include "driver/target/io_request.h"
#include "driver/target/target_device.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {
// Turns IOS's events and I/O packets into calls on the driver's bus and targets. HandleEvent picks
// a slot for each event and stores the slot's answer in the AEP. Packets enter through one of two
// calldowns, and OnIop finds their target in the device list by DCB address. BusPortDriver puts a
// bus behind the slots; the bus must exist before a DCB can be configured, and a DCB must belong
// to a registered target before its calldown is inserted.
constexpr uint8_t kCalldownLoadGroup = 19;
}  // namespace

IosPortDriver::~IosPortDriver() = default;

uint8_t* IosPortDriver::DcbAt(uint8_t* aep, size_t offset) {
  return static_cast<uint8_t*>(r0::Span(r0::Get32(aep, offset), ios::kDcbSize));
}

void IosPortDriver::HandleEvent(uint8_t* aep) {
  uint16_t answer;
  switch (r0::Get16(aep, ios::kAepFunction)) {
    case ios::AEP_INITIALIZE: answer = OnAepInitialize(aep); break;
    case ios::AEP_BOOT_COMPLETE: answer = OnAepBootComplete(aep); break;
    case ios::AEP_CONFIG_DCB: answer = OnAepConfigDcb(aep); break;
    case ios::AEP_UNCONFIG_DCB: answer = OnAepUnconfigDcb(aep); break;
    case ios::AEP_IOP_TIMEOUT: answer = OnAepIopTimeout(aep); break;
    case ios::AEP_DEVICE_INQUIRY: answer = OnAepDeviceInquiry(aep); break;
    // BusPortDriver's OnAepOther reads the function again to pick out the associate and
    // pend-unconfigure events.
    default: answer = OnAepOther(aep); break;
  }
  r0::Put16(aep, ios::kAepResult, answer);
}

bool IosPortDriver::IsRegistered(const uint8_t* dcb) {
  ListLock hold(devices_);
  for (KernelObject* o = devices_.First(); o; o = devices_.Next(o))
    if (static_cast<TargetRegistration*>(o)->target()->dcb() == dcb) return true;
  return false;
}

uint16_t IosPortDriver::OnAepConfigDcb(uint8_t* aep) {
  uint8_t* dcb = DcbAt(aep, ios::kAepDcb);
  if (!dcb || !IsRegistered(dcb)) return 0xFFFF;
  ios::Linkage* linkage = drp_.linkage;
  if (!linkage || !linkage->service) return 0xFFFF;
  ios::ISP isp;
  isp.function = ios::ISP_INSERT_CALLDOWN;
  isp.dcb = r0::Address(dcb);
  isp.ddb = r0::Get32(aep, ios::kAepDdb);
  isp.expansion = 0;
  isp.demand = r0::Get32(dcb, ios::kDcbDemandFlags);
  // The lowest set bit of the mask names the group: 0x50 gives 4. A zero mask takes the constant,
  // because __builtin_ctz(0) is undefined.
  isp.loadGroup = drp_.loadGroupMask ? static_cast<uint8_t>(__builtin_ctz(drp_.loadGroupMask)) : kCalldownLoadGroup;
  // Each calldown reads its DCB from a different IOP field, so the choice must match the kind of
  // DCB.
  isp.calldown = ios::DeviceFlags(dcb).load() & ios::DCB_DEV_PHYSICAL ? &PhysicalCalldown : &LogicalCalldown;
  linkage->service(&isp);
  return isp.result == 0 ? 0 : 0xFFFF;
}

void IosPortDriver::OnIop(uint8_t* iop, uint8_t* dcb) {
  IoRequest* request = Create<IoRequest>(iop);
  if (!request) {
    CompleteIop(iop, ios::IORS_MEMORY_ERROR);
    return;
  }
  {
    // Held while the target takes the request: it cannot be deleted meanwhile.
    ListLock hold(devices_);
    // A null DCB skips the search, as it would otherwise match a target that has no DCB yet.
    for (KernelObject* o = devices_.First(); dcb && o; o = devices_.Next(o)) {
      TargetDevice* target = static_cast<TargetRegistration*>(o)->target();
      if (target->dcb() != dcb) continue;
      // On kQueued the worker owns the request and may already have deleted it. With any other
      // answer the IOP has been completed and only the wrapper is left to free.
      if (target->ExecuteRequest(request) != kQueued) delete request;
      return;
    }
  }
  delete request;
  CompleteIop(iop, ios::IORS_NO_DEVICE);
}

namespace {
// An address outside the arena becomes a null DCB, which OnIop completes with IORS_NO_DEVICE.
void Route(uint8_t* iop, size_t dcbOffset) {
  auto* driver = dynamic_cast<IosPortDriver*>(DriverObject::Current());
  if (!driver) return CompleteIop(iop, ios::IORS_NO_DEVICE);
  driver->OnIop(iop, static_cast<uint8_t*>(r0::Span(r0::Get32(iop, dcbOffset), ios::kDcbSize)));
}
}  // namespace

void IosPortDriver::LogicalCalldown(uint8_t* iop) { Route(iop, ios::kIopDcb); }
void IosPortDriver::PhysicalCalldown(uint8_t* iop) { Route(iop, ios::kIopPhysicalDcb); }

// The pointer is cleared before the delete, so bus() is null during teardown. The device list
// belongs to the base class and outlives the bus, so targets can still unregister.
BusPortDriver::~BusPortDriver() { delete bus_.exchange(nullptr); }

uint16_t BusPortDriver::OnAepInitialize(uint8_t* aep) {
  uint16_t answer = 0xFFFF;
  uint16_t limits = 0;
  if (!bus()) {
    BusDevice* bus = CreateBus();
    if (bus) {
      const bool made = bus->CreateAdapters();
      limits = bus->limits();
      if (made && bus->CreateDdb()) {
        // Published only once the adapters and the DDB exist. A repeated event finds this bus and
        // answers 0 without making a second one.
        bus_ = bus;
        answer = 0;
      } else {
        delete bus;
      }
    }
  } else {
    limits = bus()->limits();
    answer = 0;
  }
  // Low byte is the target limit, next byte the LUN limit: 0x0701 gives 1 and 7. Both are written
  // on failure too.
  r0::Put8(aep, ios::kAepMaxTarget, static_cast<uint8_t>(limits));
  r0::Put8(aep, ios::kAepMaxLun, static_cast<uint8_t>(limits >> 8));
  return answer;
}

uint16_t BusPortDriver::OnAepConfigDcb(uint8_t* aep) {
  uint8_t* dcb = DcbAt(aep, ios::kAepDcb);
  BusDevice* b = bus();
  if (!b || !dcb) return 0xFFFF;
  const uint32_t r = b->ConfigureDcb(dcb);
  // The bus goes first, since the base slot refuses a DCB that no registered target holds.
  if (r == kOk) return IosPortDriver::OnAepConfigDcb(aep);
  if (r == kMediumError) {
    auto flags = ios::DeviceFlags(dcb);
    flags.fetch_and(~ios::DCB_DEV_0x400);
    flags.fetch_or(ios::DCB_DEV_UNCONFIGURED);
  }
  return 0xFFFF;
}

uint16_t BusPortDriver::OnAepUnconfigDcb(uint8_t* aep) {
  BusDevice* b = bus();
  // With no bus there is nothing to undo, so this succeeds where configuring fails.
  if (!b) return 0;
  uint8_t* dcb = DcbAt(aep, ios::kAepDcb);
  return dcb && b->Unconfigure(dcb) == kOk ? 0 : 0xFFFF;
}

uint16_t BusPortDriver::OnAepDeviceInquiry(uint8_t* aep) {
  BusDevice* b = bus();
  uint8_t* dcb = DcbAt(aep, ios::kAepDcb);
  if (!b || !dcb || b->DeviceInquiry(dcb) != kOk) return 1;
  // Copies exactly eight characters, without a terminating null.
  std::memcpy(dcb + ios::kDcbPortName, "KorvVBus", 8);
  return 0;
}

uint16_t BusPortDriver::OnAepOther(uint8_t* aep) {
  switch (r0::Get16(aep, ios::kAepFunction)) {
    case ios::AEP_ASSOCIATE_DCB: return OnAepAssociateDcb(aep);
    case ios::AEP_PEND_UNCONFIG_DCB: return OnAepPendUnconfigDcb(aep);
    default: return 0xFFFF;
  }
}

uint16_t BusPortDriver::OnAepPendUnconfigDcb(uint8_t* aep) {
  BusDevice* b = bus();
  if (!b) return 0;
  uint8_t* dcb = DcbAt(aep, ios::kAepDcb);
  return dcb && b->PendUnconfigure(dcb) == kOk ? 0 : 0xFFFF;
}

uint16_t BusPortDriver::OnAepAssociateDcb(uint8_t* aep) {
  BusDevice* b = bus();
  if (!b) return 0xFFFF;
  return b->Associate(aep) == kOk ? 0 : 0xFFFF;
}

}  // namespace svx
