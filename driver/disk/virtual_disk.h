// virtual_disk.h --- one mounted archive item: the SCSI disk target IOS configures and reads
#pragma once

#include <cstdint>

#include "driver/framework/dual_string.h"
#include "driver/target/disk_device.h"

namespace svx {

struct MountDescriptor;

class VirtualDisk : public GeometryDiskDevice {
 public:
  static constexpr uint32_t kInterfaceVersion = 0x0101000D;

  // Opens the image; `error` gets 0, 8, 21 or 87 (ImageHolder::Open).
  VirtualDisk(uint32_t id, const MountDescriptor& descriptor, uint32_t* error);
  ~VirtualDisk() override;

  // The geometry disk's configuration, then the user drive letter: the
  // lowest letter of the drive mask.
  uint32_t Configure(uint8_t* dcb) override;
  // The removable flag of the DCB in the AEP; left as it is while the image
  // is closed.
  uint32_t UpdateDcbFlags(uint8_t* aep) override;
  // Revision: room for 16 bytes.
  uint32_t GetInquiryStrings(char* vendor, char* product, char* revision) override;
  virtual uint32_t GetProductId(char* product);

  // Takes and at once releases an exclusive lock of the disk's volume: 0
  // when that works or Windows built no volume on the disk, 5 otherwise.
  uint32_t TryLockVolume() override;
  void CloseImage() override;
  // Opens the image again from the kept names, when it is closed and opened
  // once at creation.
  uint32_t ReopenImage() override;

  // The 88-byte disk information record: drive mask (once Windows built a
  // volume on the disk, else 0) at 4, partition bytes at 8, file-system kind
  // at 16, label at 20; 21 when the image did not open at the mount.
  uint32_t GetDiskInfo(uint8_t* record);

  uint32_t driveMask() const { return driveMask_; }
  uint64_t partitionBytes() const { return partitionBytes_; }
  uint32_t fileSystem() const { return fileSystem_; }
  const uint8_t* label() const { return label_; }
  bool opened() const { return opened_; }

 private:
  uint32_t OpenImage(const char16_t* before, const char16_t* after);

  bool opened_ = false;
  uint32_t driveMask_;
  bool fixed_;
  DualString before_, after_;
  uint32_t item_;
  uint32_t fileSystem_ = 0;
  uint64_t partitionBytes_ = 0;
  uint8_t label_[64] = {};
};

}  // namespace svx
