// virtual_bus.cpp --- mounting and dismounting archive disks on the bus
//
// Notes:
// - Mounts are serialised: IOS reports only the end of an enumeration, so
//   two mounts waiting at once would share one wake-up and one would wait
//   for good.
// - A mount whose disk IOS did not configure deletes it: the client hears
//   the failure, so the disk must not keep an address and the archive open.
#include "driver/bus/virtual_bus.h"

#include "driver/disk/virtual_disk.h"
#include "driver/framework/status.h"
#include "driver/framework/sync_object.h"

namespace svx {

namespace {
constexpr uint32_t kLettersAToZ = 0x03FFFFFF;
}  // namespace

VirtualBus::VirtualBus(ios::Linkage* linkage, uint8_t busType)
    : BusDevice(linkage, busType), mounting_(Create<Mutex>()), arrival_(Create<Semaphore>(0)) {}

VirtualBus::~VirtualBus() {
  delete arrival_;
  delete mounting_;
}

uint32_t VirtualBus::error() const {
  if (Device::error()) return Device::error();
  return mounting_ && mounting_->CheckValid() == kOk && arrival_ && arrival_->CheckValid() == kOk
             ? kOk
             : kErrNotEnoughMemory;
}

BusAdapter* VirtualBus::CreateAdapter(uint8_t number) {
  VirtualAdapter* adapter = Create<VirtualAdapter>(number, busType(), 0x0007);
  if (adapter && adapter->error()) {
    delete adapter;
    return nullptr;
  }
  if (adapter) limits_ = 0x0007;  // targets 0 to 7, LUN 0
  return adapter;
}

uint32_t VirtualBus::Mount(const MountDescriptor& d, uint32_t* id) {
  mounting_->Wait(0);
  *id = AllocateAddress();
  uint32_t r = kOk;
  if (*id == BusAdapter::kNoAddress) r = kErrBadCommand;
  else if (d.kind != 1) r = kErrNotSupported;
  else if ((d.driveMask & kLettersAToZ) == 0) r = kErrInvalidParameter;
  VirtualDisk* disk = nullptr;
  if (r == kOk) {
    disk = Create<VirtualDisk>(*id, d, &r);
    if (!disk) r = kErrNotEnoughMemory;
  }
  if (r == kOk) {
    bool attached = false;
    {
      ListLock hold(adapters());
      for (KernelObject* o = adapters().First(); o && !attached; o = adapters().Next(o))
        attached = AsAdapter(o)->AttachTarget(disk) == kOk;
    }
    r = attached ? WaitForDisk(disk) : kErrBadCommand;
    if (!attached) delete disk;
  } else {
    delete disk;
  }
  mounting_->Signal();
  return r;
}

uint32_t VirtualBus::WaitForDisk(TargetDevice* disk) {
  awaited_ = disk;
  Reenumerate();
  arrival_->Wait(0);
  BusAdapter* adapter = FindAdapter(static_cast<uint8_t>(disk->id() >> 16));
  if (!adapter) return kErrBadCommand;
  if (adapter->Holds(disk, true)) return kOk;
  // Not configured: the disk goes, unless IOS already dropped it.
  {
    ListLock hold(adapter->targets());
    if (!adapter->Holds(disk, false)) return kErrBadCommand;
    adapter->targets().Remove(disk);
  }
  delete disk;
  return kErrBadCommand;
}

void VirtualBus::SignalArrival() {
  if (awaited_.exchange(nullptr)) arrival_->Signal();
}

uint32_t VirtualBus::Dismount(uint32_t id) {
  uint32_t r = kErrBadCommand;
  {
    ListLock hold(adapters());
    for (KernelObject* o = adapters().First(); o && r == kErrBadCommand; o = adapters().Next(o))
      r = AsAdapter(o)->DismountDisk(id);
  }
  if (r == kOk) Reenumerate();
  return r;
}

void VirtualBus::DeleteAllDisks() {
  ListLock hold(adapters());
  for (KernelObject* o = adapters().First(); o; o = adapters().Next(o)) AsAdapter(o)->DeleteAllTargets();
}

void VirtualBus::SetImagesOpen(bool open) {
  ListLock hold(adapters());
  for (KernelObject* o = adapters().First(); o; o = adapters().Next(o)) AsAdapter(o)->SetImagesOpen(open);
}

}  // namespace svx
