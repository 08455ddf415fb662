// disk_device.cpp --- disk targets over a medium
#include "driver/target/disk_device.h"

#include "driver/disk/disk_medium.h"
#include "driver/framework/status.h"
#include "driver/framework/sync_object.h"
#include "driver/target/io_request.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

// Serves a SCSI disk from a replaceable medium. Configure fills the DCB from the medium, then
// reads and capacity queries arrive through the CDB code of the base class. The I/O lock guards
// the medium pointer, which can become null between two calls, so each method tests it again after
// taking the lock.
constexpr uint8_t kReadCapacity = 0x25;

// Holds the I/O lock for a scope.
class IoLock {
 public:
  explicit IoLock(Mutex* m) : m_(m) {
    // The mutex may be null when Create failed; both calls are then skipped.
    if (m_) m_->Wait(0);
  }
  ~IoLock() {
    if (m_) m_->Signal();
  }
  // A copy would signal the mutex a second time.
  IoLock(const IoLock&) = delete;
  IoLock& operator=(const IoLock&) = delete;

 private:
  Mutex* m_;
};

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

DiskDevice::DiskDevice(uint32_t id) : ScsiTargetDevice(id), ioLock_(Create<Mutex>()) {}

DiskDevice::~DiskDevice() {
  // Ends the worker and unregisters while the medium, the lock and this class's overrides still
  // exist. The base destructor calls it again, which then does nothing.
  Retire();
  delete medium_;
  delete ioLock_;
}

void DiskDevice::SetMedium(DiskMedium* medium) {
  DiskMedium* old;
  {
    IoLock hold(ioLock_);
    old = medium_;
    medium_ = medium;
  }
  // Deleted after the lock is released; users hold the lock, so none can still be reading from the
  // old medium.
  delete old;
}

bool DiskDevice::HasMedium() {
  IoLock hold(ioLock_);
  return medium_ != nullptr;
}

uint32_t DiskDevice::Configure(uint8_t* dcb) {
  // Stored before the medium test, so the target keeps the DCB even when it answers kMediumError.
  dcb_ = dcb;
  IoLock hold(ioLock_);
  if (!medium_) return kMediumError;
  r0::Put32(dcb, ios::kDcbMaxTransfer, 0xFFFFFFFF);
  r0::Put32(dcb, ios::kDcbTotalSectors, static_cast<uint32_t>(medium_->TotalSectors()));
  r0::Put32(dcb, ios::kDcbBlockSize, medium_->BytesPerSector());
  if (medium_->IsFixed()) ios::DeviceFlags(dcb).fetch_and(~ios::DCB_DEV_REMOVABLE);
  else ios::DeviceFlags(dcb).fetch_or(ios::DCB_DEV_REMOVABLE);
  return kOk;
}

uint32_t DiskDevice::TestUnitReady() { return HasMedium() ? kOk : kErrBadCommand; }

uint32_t DiskDevice::GetCapacity(uint32_t* lastLba, uint32_t* blockSize) {
  IoLock hold(ioLock_);
  if (!medium_) return kErrNotReady;
  return medium_->GetCapacity(lastLba, blockSize);
}

uint32_t DiskDevice::ReadBlocks(IoRequest* request, uint32_t lba, uint32_t count, void* buffer, uint32_t size) {
  if (!HasMedium()) return kErrNotReady;
  // On the first pass queued() is 0 and the answer is kQueued; PendRequest raises it to 1, and the
  // worker's pass goes on to read.
  if (request->queued() == 0 && !(request->flags() & ios::IORF_SYNC)) return kQueued;
  IoLock hold(ioLock_);
  // The medium may have been closed since HasMedium released the lock.
  if (!medium_) return kErrNotReady;
  return medium_->Read(lba, count, buffer, &size);
}

uint32_t DiskDevice::ExecuteOtherCdb(IoRequest* request) {
  uint8_t* srb = request->srb();
  if (r0::Get8(srb, ios::kSrbCdb) != kReadCapacity) {
    MarkError(srb, 5, 0x20);
    return kErrNotSupported;
  }
  const uint32_t size = r0::Get32(srb, ios::kSrbDataLength);
  auto* out = size >= 8 ? static_cast<uint8_t*>(r0::Span(r0::Get32(srb, ios::kSrbDataBuffer), 8)) : nullptr;
  if (!out) {
    MarkError(srb, 5, 0x24);  // invalid field: no room for the answer
    return kErrInvalidParameter;
  }
  uint32_t last = 0, blockSize = 0;
  // ExecuteCdb returns this method's answer unchanged, so the sense data must be set here: key 4,
  // hardware error.
  if (const uint32_t r = GetCapacity(&last, &blockSize)) {
    MarkError(srb, 4, 0);
    return r;
  }
  // This is the last address, not the count: 2880 sectors give 2879, stored as 00 00 0B 3F.
  PutBigEndian32(out, last);
  PutBigEndian32(out + 4, blockSize);
  return kOk;
}

uint32_t GeometryDiskDevice::Configure(uint8_t* dcb) {
  if (const uint32_t r = DiskDevice::Configure(dcb)) return r;
  // The base method has released the lock by now, hence the second test for a medium.
  IoLock hold(ioLock_);
  if (!medium_) return kMediumError;
  const DiskGeometry& g = medium_->geometry();
  r0::Put32(dcb, ios::kDcbHeads, g.tracksPerCylinder);
  r0::Put32(dcb, ios::kDcbCylinders, static_cast<uint32_t>(g.cylinders));
  r0::Put32(dcb, ios::kDcbSectorsPerTrack, g.sectorsPerTrack);
  r0::Put8(dcb, ios::kDcbDeviceType, 0);
  return kOk;
}

}  // namespace svx
