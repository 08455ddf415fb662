// virtual_disk.cpp --- a mounted archive item as a disk target
#include "driver/disk/virtual_disk.h"

#include <cstring>

#include "driver/bus/virtual_bus.h"
#include "driver/disk/image_holder.h"
#include "driver/framework/format_string.h"
#include "driver/framework/status.h"
#include "driver/volume/volume_lock.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {
// Connects an archive image to the disk target that IOS configures. The constructor opens the
// image and keeps the volume names, so that CloseImage can drop the medium and ReopenImage can
// bring it back later. File system, size and label are copied out of the holder at each opening,
// which lets GetDiskInfo answer even while the image is closed.
constexpr uint32_t kLettersAToZ = 0x03FFFFFF;
}  // namespace

VirtualDisk::VirtualDisk(uint32_t id, const MountDescriptor& d, uint32_t* error)
    : GeometryDiskDevice(id), driveMask_(d.driveMask), fixed_(d.fixed), item_(d.item) {
  *error = TargetDevice::error();
  if (*error) return;
  if (!ioLock_) {
    *error = kErrNotEnoughMemory;
    return;
  }
  *error = OpenImage(d.before, d.after);
  if (*error) return;
  // Set only after a successful open; ReopenImage and GetDiskInfo rely on it to tell a closed
  // image from one that never opened.
  opened_ = true;
  before_.SetWide(d.before);
  after_.SetWide(d.after);
  // A name that was given but has no wide copy is reported as lack of memory, because ReopenImage
  // could not work without it.
  if ((d.before && !before_.Wide()) || (d.after && !after_.Wide())) *error = kErrNotEnoughMemory;
}

// Retiring here, not in a base destructor, lets it run while this class's members still exist.
VirtualDisk::~VirtualDisk() { Retire(); }

uint32_t VirtualDisk::OpenImage(const char16_t* before, const char16_t* after) {
  ImageHolder* holder = Create<ImageHolder>(fixed_);
  if (!holder) return kErrNotEnoughMemory;
  // A failed open leaves the current medium and the copied fields as they were, so a later
  // ReopenImage can try again.
  if (const uint32_t r = holder->Open(before, after, item_, driveMask_)) {
    delete holder;
    return r;
  }
  fileSystem_ = holder->fileSystem();
  partitionBytes_ = static_cast<uint64_t>(holder->dataSectors()) * holder->BytesPerSector();
  std::memcpy(label_, holder->label(), sizeof label_);
  SetMedium(holder);
  return kOk;
}

void VirtualDisk::CloseImage() { SetMedium(nullptr); }

uint32_t VirtualDisk::ReopenImage() {
  if (!opened_ || HasMedium()) return kOk;
  return OpenImage(before_.Wide(), after_.Wide());
}

uint32_t VirtualDisk::Configure(uint8_t* dcb) {
  const uint32_t r = GeometryDiskDevice::Configure(dcb);
  const uint32_t letters = driveMask_ & kLettersAToZ;
  // The guard matters because counting trailing zeros of 0 is undefined. A mask of 0x18 (D and E)
  // gives 3, which is D counted from A = 0.
  if (letters) r0::Put16(dcb, ios::kDcbUserDriveLetter, static_cast<uint16_t>(__builtin_ctz(letters)));
  return r;
}

uint32_t VirtualDisk::UpdateDcbFlags(uint8_t* aep) {
  auto* dcb = static_cast<uint8_t*>(r0::Span(r0::Get32(aep, ios::kAepAssocDcb), ios::kDcbSize));
  if (!dcb) return kOk;
  if (!HasMedium()) return kOk;  // closed for a suspend: nothing to ask
  if (fixed_) ios::DeviceFlags(dcb).fetch_and(~ios::DCB_DEV_REMOVABLE);
  else ios::DeviceFlags(dcb).fetch_or(ios::DCB_DEV_REMOVABLE);
  return kOk;
}

uint32_t VirtualDisk::GetProductId(char* product) {
  // Sixteen characters padded with spaces, plus the terminator, so the buffer needs 17 bytes.
  std::memcpy(product, "Backup HDD      ", 17);
  return kOk;
}

uint32_t VirtualDisk::GetInquiryStrings(char* vendor, char* product, char* revision) {
  std::memcpy(vendor, "Korvane ", 9);
  FormatString(revision, 16, "%X", kInterfaceVersion);
  return GetProductId(product);
}

uint32_t VirtualDisk::GetDiskInfo(uint8_t* record) {
  if (!opened_) return kErrNotReady;
  const uint8_t* physical = dcb();
  const bool volume = physical && r0::Get32(physical, ios::kDcbLogical) != 0;
  // Windows has built a volume once the physical DCB links to a logical one; until then the
  // requested letters are not reported.
  r0::Put32(record, 4, volume ? driveMask_ : 0);
  r0::Put32(record, 8, static_cast<uint32_t>(partitionBytes_));
  r0::Put32(record, 12, static_cast<uint32_t>(partitionBytes_ >> 32));
  r0::Put32(record, 16, fileSystem_);
  std::memcpy(record + 20, label_, sizeof label_);
  return kOk;
}

uint32_t VirtualDisk::TryLockVolume() {
  uint8_t* physical = dcb();
  if (!physical) return kOk;
  const auto* logical = static_cast<const uint8_t*>(r0::Span(r0::Get32(physical, ios::kDcbLogical), ios::kDcbSize));
  if (!logical) return kOk;
  // The DCB counts drive letters from 0 and the lock from 1, so C goes from 2 to 3.
  VolumeLock lock(VolumeLock::kLogical, static_cast<uint8_t>(r0::Get8(logical, ios::kDcbDriveLetter) + 1));
  if (lock.Lock(0, 0) != kOk) return kErrAccessDenied;
  lock.Unlock();
  return kOk;
}

}  // namespace svx
