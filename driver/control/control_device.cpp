// control_device.cpp --- queries and mount commands of the device-control interface
//
// Notes:
// - Subcode 2 trusts the caller's capacity field only as far as the output
//   size goes: the writable size is the smaller of the two.
// - Name parts are copied out of the client's memory (each must end within
//   it and within 32,767 characters) before the mount uses them, so that the
//   client cannot change them under the archive reader.
#include "driver/control/control_device.h"

#include <algorithm>
#include <cstring>

#include "driver/bus/virtual_bus.h"
#include "driver/disk/virtual_disk.h"
#include "driver/framework/status.h"
#include "driver/virtual_bus_driver.h"
#include "driver/volume/stale_icons.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

// Answers three queries about the driver and its disks, carries out mount and dismount, and leaves
// other command types to the user-object code. Methods that need the bus reach it through the
// current driver object and fail with 20 when there is none. Sizes are checked before addresses
// are mapped, and results are written directly into the client's memory. The id that Mount hands
// out is the one that ListDisks reports and that DiskInformation and Dismount expect.
constexpr uint32_t kInformationSize = 260;
constexpr uint32_t kDiskRecordSize = 88;
constexpr uint32_t kMaxNameCharacters = 32767;
// Enough for a full SCSI bus: four adapters with targets 0 to 7 and one LUN.
constexpr uint32_t kMaxDisks = 32;
constexpr const char* kDescription = "Virtual Bus for 9x/Me - svxdrv, the archive disk driver, version 1.1";

// A copy of the NUL-terminated UTF-16 text at a client's address; null (and
// `bad` set) when it does not end inside the client's memory in time.
char16_t* CopyClientName(uint32_t address, bool* bad) {
  uint32_t n = 0;
  for (;; ++n) {
    if (n > kMaxNameCharacters) return *bad = true, nullptr;
    // Mapped one character at a time, as the length is not known yet and the text may end just
    // before the end of the client's memory.
    const uint8_t* c = ClientBytes(address + n * 2, 2);
    // The 32-bit sum wraps at 4 GB. Address 0xFFFFFFFE with n = 1 would read address 0, while the
    // 64-bit sum is 0x100000000 and is refused.
    if (!c || static_cast<uint64_t>(address) + n * 2 > 0xFFFFFFFFu) return *bad = true, nullptr;
    if (r0::Get16(c, 0) == 0) break;
  }
  auto* copy = static_cast<char16_t*>(AllocateMemory((n + 1) * 2));
  // Null with `bad` still false tells the caller that memory ran out.
  if (!copy) return nullptr;
  std::memcpy(copy, ClientBytes(address, n * 2 + 2), n * 2);
  // Set here rather than copied, so the copy ends even if the client has changed its text since it
  // was counted.
  copy[n] = 0;
  return copy;
}

}  // namespace

ControlDevice::ControlDevice(uint32_t* error) : ClientControlDevice(error) {
  // Skipped when registration failed, so a refused second device leaves the icons alone.
  if (*error == kOk) ClearStaleDriveIcons();
}

VirtualBus* ControlDevice::Bus() {
  // Gives null both when there is no driver object and when it is of another class.
  auto* driver = dynamic_cast<VirtualBusDriver*>(DriverObject::Current());
  return driver ? driver->virtualBus() : nullptr;
}

uint32_t ControlDevice::Query(DeviceIoRequest*, const uint8_t* record) {
  const uint32_t inSize = r0::Get32(record, 4), in = r0::Get32(record, 8);
  const uint32_t outSize = r0::Get32(record, 12), out = r0::Get32(record, 16);
  switch (r0::Get32(record, 0)) {
    case 1: return DriverInformation(outSize, out);
    case 2: return ListDisks(outSize, out);
    case 3: return DiskInformation(inSize, in, outSize, out);
    default: return kErrInvalidParameter;
  }
}

uint32_t ControlDevice::DriverInformation(uint32_t outSize, uint32_t out) {
  if (outSize < kInformationSize) return kErrInvalidParameter;
  uint8_t* info = ClientBytes(out, kInformationSize);
  if (!info) return kErrInvalidParameter;
  // Clears 4 bytes of version and 256 of text, which also supplies the NUL after the description.
  std::memset(info, 0, kInformationSize);
  r0::Put32(info, 0, VirtualDisk::kInterfaceVersion);
  std::memcpy(info + 4, kDescription, std::strlen(kDescription));
  return kOk;
}

uint32_t ControlDevice::ListDisks(uint32_t outSize, uint32_t out) {
  VirtualBus* bus = Bus();
  if (!bus) return kErrBadCommand;
  // The 8-byte head plus room for one id.
  if (outSize < 12) return kErrInvalidParameter;
  uint8_t* head = ClientBytes(out, 8);
  if (!head) return kErrInvalidParameter;
  // Ids are gathered under the locks and written out after their release, so the count and the
  // list agree even if a disk goes meanwhile.
  uint32_t ids[kMaxDisks];
  uint32_t n = 0;
  {
    ListLock adapters(bus->adapters());
    for (KernelObject* a = bus->adapters().First(); a; a = bus->adapters().Next(a)) {
      ObjectList& targets = static_cast<BusAdapter*>(a)->targets();
      ListLock hold(targets);
      for (KernelObject* t = targets.First(); t && n < std::size(ids); t = targets.Next(t))
        ids[n++] = static_cast<TargetDevice*>(t)->id();
    }
  }
  const uint32_t writable = std::min(r0::Get32(head, 0), outSize);
  // Written before the size test, so a client whose buffer is too small learns how much it needs.
  // Three disks take 8 + 4 * 3 = 20 bytes; with 12 the call fails but the count says 3.
  r0::Put32(head, 4, n);
  if (n == 0) return kOk;
  if (writable < 8 + 4ull * n) return kErrInsufficientBuffer;
  uint8_t* list = ClientBytes(out + 8, 4 * n);
  if (!list) return kErrInvalidParameter;
  for (uint32_t i = 0; i < n; ++i) r0::Put32(list, 4 * i, ids[n - 1 - i]);
  return kOk;
}

uint32_t ControlDevice::DiskInformation(uint32_t inSize, uint32_t in, uint32_t outSize, uint32_t out) {
  VirtualBus* bus = Bus();
  if (!bus) return kErrBadCommand;
  if (inSize != 4 || outSize < kDiskRecordSize) return kErrInvalidParameter;
  const uint8_t* id = ClientBytes(in, 4);
  uint8_t* record = ClientBytes(out, kDiskRecordSize);
  if (!id || !record) return kErrInvalidParameter;
  const uint32_t wanted = r0::Get32(id, 0);
  BusAdapter* adapter = bus->FindAdapter(static_cast<uint8_t>(wanted >> 16));
  // The cast above drops the top byte, so 0x01000100 would select adapter 0; such an id is refused
  // here.
  if (!adapter || (wanted >> 24) != 0) return kErrBadCommand;
  // Held until GetDiskInfo returns, so that the disk cannot be removed while its record is filled.
  ListLock hold(adapter->targets());
  for (KernelObject* t = adapter->targets().First(); t; t = adapter->targets().Next(t)) {
    auto* disk = dynamic_cast<VirtualDisk*>(static_cast<TargetDevice*>(t));
    if (disk && disk->id() == wanted) return disk->GetDiskInfo(record);
  }
  return kErrBadCommand;
}

uint32_t ControlDevice::Command(DeviceIoRequest* request, const uint8_t* record) {
  const uint32_t type = r0::Get32(record, 0);
  // Taken out before the base class sees them, as it answers 50 for types above 9. The record has
  // the address before the size; the arguments go the other way round.
  if (type == 10) return Mount(r0::Get32(record, 8), r0::Get32(record, 4));
  if (type == 11) return Dismount(r0::Get32(record, 8), r0::Get32(record, 4));
  return ClientControlDevice::Command(request, record);
}

uint32_t ControlDevice::Mount(uint32_t paramSize, uint32_t paramAddress) {
  VirtualBus* bus = Bus();
  if (!bus) return kErrBadCommand;
  if (paramSize < 16) return kErrInvalidParameter;
  uint8_t* param = ClientBytes(paramAddress, 16);
  if (!param) return kErrInvalidParameter;
  // The 16-byte parameter holds the descriptor's address at offset 12 and receives the id at
  // offset 0.
  const uint8_t* descriptor = ClientBytes(r0::Get32(param, 12), 28);
  if (!descriptor) return kErrInvalidParameter;
  bool bad = false;
  char16_t* before = CopyClientName(r0::Get32(descriptor, 16), &bad);
  // Tried only when the first copy succeeded, so `bad` belongs to the copy that failed and
  // separates 87 from 8.
  char16_t* after = before ? CopyClientName(r0::Get32(descriptor, 20), &bad) : nullptr;
  uint32_t r;
  if (!before || !after) {
    r = bad ? kErrInvalidParameter : kErrNotEnoughMemory;
  } else {
    MountDescriptor d;
    d.kind = r0::Get32(descriptor, 4);
    d.driveMask = r0::Get32(descriptor, 8);
    d.fixed = r0::Get8(descriptor, 12) != 0;
    d.before = before;
    d.after = after;
    d.item = r0::Get32(descriptor, 24);
    uint32_t id = 0;
    r = bus->Mount(d, &id);
    // Written whatever the result, so after a failed mount the field may hold 0xFFFFFFFF or the
    // address that was tried.
    r0::Put32(param, 0, id);
  }
  // Reached on success and failure alike, with a null for a copy that was not made. The mount must
  // be finished with both names by now.
  FreeMemory(before);
  FreeMemory(after);
  return r;
}

uint32_t ControlDevice::Dismount(uint32_t paramSize, uint32_t paramAddress) {
  VirtualBus* bus = Bus();
  if (!bus) return kErrBadCommand;
  if (paramSize != 4) return kErrInvalidParameter;
  const uint8_t* param = ClientBytes(paramAddress, 4);
  if (!param) return kErrInvalidParameter;
  return bus->Dismount(r0::Get32(param, 0));
}

}  // namespace svx
