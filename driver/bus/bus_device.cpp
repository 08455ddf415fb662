// bus_device.cpp --- adapters, the IOS DDB and the routing of DCB events
#include "driver/bus/bus_device.h"

#include "driver/bus/bus_adapter.h"
#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Presents a set of adapters to IOS as one bus, holds the DDB obtained from IOS and passes DCB
// events on to an adapter. Inquiry and configuration choose the adapter by the DCB's bus number,
// the other events by searching for the adapter whose target holds the DCB. Reenumerate does
// nothing until CreateDdb has succeeded.
BusDevice::BusDevice(ios::Linkage* linkage, uint8_t busType)
    : Device(true), linkage_(linkage), busType_(busType), adapterCount_(busType == 1 ? 4 : 1) {}

BusDevice::~BusDevice() {
  adapters_.DeleteAll();
  if (ddb_) {
    ios::ISP isp;
    isp.function = ios::ISP_DEALLOC_DDB;
    isp.pointer = r0::Address(ddb_);
    // `linkage_` is tested here too, since `dvt` is read before CallIos makes its own test.
    isp.dvt = linkage_ ? linkage_->dvt : 0;
    CallIos(&isp);
  }
}

uint32_t BusDevice::CallIos(void* packet) {
  auto* isp = static_cast<ios::ISP*>(packet);
  // 1 counts as a failure for CreateDdb; `result` is read only after the service has run.
  if (!linkage_ || !linkage_->service) return 1;
  linkage_->service(isp);
  return isp->result;
}

bool BusDevice::CreateAdapters() {
  for (uint8_t n = 0; n < adapterCount_; ++n) {
    BusAdapter* adapter = CreateAdapter(n);
    // A failed adapter leaves a gap in the numbers; the others keep theirs.
    if (!adapter) continue;
    adapters_.Add(adapter);
    adapter->CreateTargets();
  }
  ListLock hold(adapters_);
  return adapters_.count() != 0;
}

bool BusDevice::CreateDdb() {
  if (ddb_) return true;
  ios::ISP isp;
  isp.function = ios::ISP_CREATE_DDB;
  isp.size = ios::kDdbSize;
  if (CallIos(&isp) != 0) return false;
  ddb_ = static_cast<uint8_t*>(r0::Span(isp.pointer, ios::kDdbSize));
  if (ddb_) r0::Put8(ddb_, ios::kDdbBusCount, adapterCount_);
  return ddb_ != nullptr;
}

uint32_t BusDevice::AllocateAddress() {
  // The adapters' lock is taken before a target list's, as in AdapterOwning. Taking them in the
  // reverse order elsewhere could deadlock.
  ListLock hold(adapters_);
  for (KernelObject* o = adapters_.First(); o; o = adapters_.Next(o)) {
    const uint32_t address = AsAdapter(o)->AllocateAddress();
    if (address != BusAdapter::kNoAddress) return address;
  }
  return BusAdapter::kNoAddress;
}

void BusDevice::Reenumerate() {
  if (ddb_) configmg::Reenumerate_DevNode(r0::Get32(ddb_, ios::kDdbDevNode), 0);
}

BusAdapter* BusDevice::FindAdapter(uint8_t number) {
  // The adapter outlives the lock, because adapters stay in the list until the bus is destroyed.
  ListLock hold(adapters_);
  for (KernelObject* o = adapters_.First(); o; o = adapters_.Next(o))
    if (AsAdapter(o)->number() == number) return AsAdapter(o);
  return nullptr;
}

BusAdapter* BusDevice::AdapterOwning(const uint8_t* dcb) {
  // Tested before any list is walked, so a null or non-physical DCB costs no locking.
  if (!dcb || !(ios::DeviceFlags(const_cast<uint8_t*>(dcb)).load() & ios::DCB_DEV_PHYSICAL)) return nullptr;
  ListLock hold(adapters_);
  for (KernelObject* o = adapters_.First(); o; o = adapters_.Next(o))
    if (AsAdapter(o)->HasDcb(dcb)) return AsAdapter(o);
  return nullptr;
}

bool BusDevice::OwnsDcb(const uint8_t* dcb) { return AdapterOwning(dcb) != nullptr; }

uint32_t BusDevice::DeviceInquiry(uint8_t* dcb) {
  BusAdapter* adapter = FindAdapter(r0::Get8(dcb, ios::kDcbBusNumber));
  return adapter ? adapter->FillInquiryData(dcb) : kErrBadCommand;
}

uint32_t BusDevice::ConfigureDcb(uint8_t* dcb) {
  BusAdapter* adapter = FindAdapter(r0::Get8(dcb, ios::kDcbBusNumber));
  return adapter ? adapter->ConfigureTarget(dcb) : kErrBadCommand;
}

uint32_t BusDevice::PendUnconfigure(uint8_t* dcb) {
  BusAdapter* adapter = AdapterOwning(dcb);
  return adapter ? adapter->MarkDcb(dcb) : kErrBadCommand;
}

uint32_t BusDevice::Unconfigure(uint8_t* dcb) {
  BusAdapter* adapter = AdapterOwning(dcb);
  return adapter ? adapter->RemoveTarget(dcb) : kErrBadCommand;
}

uint32_t BusDevice::Associate(uint8_t* aep) {
  // The packet carries the DCB as a 32-bit address. If it maps to null, AdapterOwning finds no
  // adapter and the answer is 20.
  auto* dcb = static_cast<uint8_t*>(r0::Span(r0::Get32(aep, ios::kAepAssocDcb), ios::kDcbSize));
  BusAdapter* adapter = AdapterOwning(dcb);
  return adapter ? adapter->AssociateTarget(aep, dcb) : kErrBadCommand;
}

}  // namespace svx
