// bus_adapter.cpp --- targets of one adapter: addresses, IOS's DCB events, dismount
#include "driver/bus/bus_adapter.h"

#include <algorithm>
#include <cstring>

#include "driver/framework/status.h"
#include "driver/target/target_device.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

// Keeps one adapter's targets in a locked list and answers for them by address or by DCB. Inquiry,
// configuration and marking compute an address from the DCB's fields and look that up, while
// removal and association look for the target that already holds the DCB pointer. The finders
// expect the caller to hold the list's lock. RemoveTarget and DeleteAllTargets unlink a target
// under that lock and delete it after letting go.
TargetDevice* AsTarget(KernelObject* o) { return static_cast<TargetDevice*>(o); }

// Writes no terminating NUL and leaves the rest of the field as it was: a 5-character vendor
// changes 5 of its 8 bytes.
void CopyText(uint8_t* dcb, size_t offset, const char* text, size_t most) {
  std::memcpy(dcb + offset, text, std::min(std::strlen(text), most));
}

}  // namespace

BusAdapter::BusAdapter(uint8_t number, uint8_t mode, uint16_t limits)
    : Device(true), number_(number), mode_(mode), limits_(limits) {}

BusAdapter::~BusAdapter() { DeleteAllTargets(); }

TargetDevice* BusAdapter::FindLocked(uint32_t id) {
  for (KernelObject* o = targets_.First(); o; o = targets_.Next(o))
    if (AsTarget(o)->id() == id) return AsTarget(o);
  return nullptr;
}

TargetDevice* BusAdapter::FindDcbLocked(const uint8_t* dcb) {
  // Without the null test, a null `dcb` would match a target that is not configured yet.
  for (KernelObject* o = targets_.First(); o; o = targets_.Next(o))
    if (dcb && AsTarget(o)->dcb() == dcb) return AsTarget(o);
  return nullptr;
}

// Nothing is reserved: until a target with this address is attached, the next call returns it
// again. Callers must serialise the two steps, as VirtualBus::Mount does.
uint32_t BusAdapter::AllocateAddress() {
  ListLock hold(targets_);
  const uint32_t base = static_cast<uint32_t>(number_) << 16;
  if (mode_ == 1) {
    const uint32_t highTarget = limits_ & 0xFF, highLun = limits_ >> 8;
    // The LUN runs fastest. Adapter 2 with limits 0x0007 tries 0x20000, 0x20100 and so on up to
    // 0x20700.
    for (uint32_t t = 0; t <= highTarget; ++t)
      for (uint32_t l = 0; l <= highLun; ++l)
        if (!FindLocked(base | t << 8 | l)) return base | t << 8 | l;
    return kNoAddress;
  }
  for (uint32_t unit = 0; unit <= (limits_ & 0xFF); ++unit)
    if (!FindLocked(base | unit)) return base | unit;
  return kNoAddress;
}

uint32_t BusAdapter::AttachTarget(TargetDevice* target) {
  if (((target->id() >> 16) & 0xFF) != number_) return kErrBadCommand;
  return targets_.Add(target) ? kOk : kErrBadCommand;
}

// WaitForDisk calls this with the same list already locked, so the lock must allow nesting.
// `target` is compared as a pointer and not read through.
bool BusAdapter::Holds(const TargetDevice* target, bool configured) {
  ListLock hold(targets_);
  for (KernelObject* o = targets_.First(); o; o = targets_.Next(o))
    if (o == target) return !configured || AsTarget(o)->dcb();
  return false;
}

bool BusAdapter::HasDcb(const uint8_t* dcb) {
  ListLock hold(targets_);
  return FindDcbLocked(dcb) != nullptr;
}

uint32_t BusAdapter::AddressOf(const uint8_t* dcb) const {
  if (r0::Get8(dcb, ios::kDcbBusType) == 1)
    return static_cast<uint32_t>(number_) << 16 | static_cast<uint32_t>(r0::Get8(dcb, ios::kDcbTargetId)) << 8 |
           r0::Get8(dcb, ios::kDcbLun);
  // The unit alone is the whole address, as a bus of another type has the single adapter 0.
  return r0::Get8(dcb, ios::kDcbUnit);
}

uint32_t BusAdapter::FillInquiryData(uint8_t* dcb) {
  ListLock hold(targets_);
  auto* target = dynamic_cast<ScsiTargetDevice*>(FindLocked(AddressOf(dcb)));
  // A target of another kind fails the cast and is answered like an unknown address.
  if (!target || !target->present()) return kErrBadCommand;
  char vendor[9] = {}, product[17] = {}, revision[16] = {};
  if (const uint32_t r = target->GetInquiryStrings(vendor, product, revision)) return r;
  CopyText(dcb, ios::kDcbVendor, vendor, 8);
  CopyText(dcb, ios::kDcbProduct, product, 16);
  CopyText(dcb, ios::kDcbRevision, revision, 4);
  return kOk;
}

uint32_t BusAdapter::ConfigureTarget(uint8_t* dcb) {
  ListLock hold(targets_);
  TargetDevice* target = FindLocked(AddressOf(dcb));
  return target ? target->Configure(dcb) : kErrBadCommand;
}

uint32_t BusAdapter::MarkDcb(uint8_t* dcb) {
  ListLock hold(targets_);
  if (!FindLocked(AddressOf(dcb))) return kErrBadCommand;
  ios::DeviceFlags(dcb).fetch_or(ios::DCB_DEV_UNCONFIGURED);
  return kOk;
}

uint32_t BusAdapter::RemoveTarget(uint8_t* dcb) {
  TargetDevice* target;
  {
    ListLock hold(targets_);
    target = FindDcbLocked(dcb);
    if (!target) return kErrBadCommand;
    targets_.Remove(target);
  }
  // Nobody can find the target any more, and its destructor runs without the list's lock.
  delete target;
  return kOk;
}

uint32_t BusAdapter::AssociateTarget(uint8_t* aep, uint8_t* dcb) {
  ListLock hold(targets_);
  TargetDevice* target = FindDcbLocked(dcb);
  return target ? target->UpdateDcbFlags(aep) : kErrBadCommand;
}

uint32_t BusAdapter::DismountDisk(uint32_t id) {
  ListLock hold(targets_);
  TargetDevice* target = FindLocked(id);
  if (!target) return kErrBadCommand;
  if (const uint32_t r = target->TryLockVolume()) return r;
  // The target stays in the list and keeps its address taken until it is removed.
  target->ClearPresent();
  return kOk;
}

void BusAdapter::DeleteAllTargets() {
  // Starts again from the head each time, because the list may change while the lock is released.
  for (;;) {
    KernelObject* first;
    {
      ListLock hold(targets_);
      first = targets_.First();
      if (!first) return;
      targets_.Remove(first);
    }
    delete first;
  }
}

void BusAdapter::SetImagesOpen(bool open) {
  ListLock hold(targets_);
  for (KernelObject* o = targets_.First(); o; o = targets_.Next(o)) {
    if (open) AsTarget(o)->ReopenImage();
    else AsTarget(o)->CloseImage();
  }
}

}  // namespace svx
