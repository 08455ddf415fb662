// image_holder.h --- a mounted archive item as a whole disk: geometry, master boot record, sectors
#pragma once

#include <cstdint>
#include <optional>

#include "backup/archive/partition_view.h"
#include "driver/disk/disk_medium.h"
#include "driver/files/driver_file_space.h"
#include "driver/framework/dual_string.h"

namespace volcore {
class BackupImageReaderImp;
}  // namespace volcore

namespace svx {

// The disk around a partition of S stored sectors: it starts after the first
// track and ends on a cylinder boundary.
struct PresentedGeometry {
  uint32_t cylinders;
  uint64_t dataSectors;   // D: the partition as presented, at least S
  uint64_t totalSectors;  // cylinders x heads x sectors per track
};
PresentedGeometry PresentGeometry(uint32_t storedSectors, uint32_t sectorsPerTrack, uint32_t heads);

// Writes the one-entry master boot record into `sector` (zeroed over
// `bytesPerSector` first).
void WriteMasterBootRecord(uint8_t* sector, uint32_t bytesPerSector, uint32_t signature, uint8_t type,
                           uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack,
                           uint32_t dataSectors);

class ImageHolder : public DiskMedium {
 public:
  explicit ImageHolder(bool fixed) : DiskMedium(fixed) {}
  ~ImageHolder() override;

  // Opens item `item` of the archive whose volumes are named `before` +
  // number + `after`. 0; 21 when the archive or the item's information
  // cannot be read; 87 when the item cannot be opened (a disk item, an index
  // out of range, a locked archive) or the disk would pass 2^32 - 1 sectors;
  // 8 without memory.
  uint32_t Open(const char16_t* before, const char16_t* after, uint32_t item, uint32_t driveMask);

  // Sector 0 is the master boot record, 1 to P - 1 zeros, then the partition:
  // stored sectors from the stream, zeros from S on, redundant FAT copies
  // from the stored one. 122 for a short buffer, 87 past the disk's end or a
  // null buffer, 21 while closed, 0xE0000005 for a failed stream read.
  uint32_t Read(uint32_t first, uint32_t count, void* buffer, uint32_t* size) override;
  // Read-only: 0xE0000005.
  uint32_t Write(uint32_t first, uint32_t count, const void* buffer, uint32_t* size) override;

  uint32_t storedSectors() const { return storedSectors_; }
  uint32_t dataSectors() const { return dataSectors_; }
  uint8_t fileSystem() const { return fileSystem_; }
  uint8_t partitionType() const { return partitionType_; }
  const uint8_t* label() const { return label_; }
  uint32_t driveMask() const { return driveMask_; }

 private:
  uint32_t OpenArchive(const char16_t* before, const char16_t* after);

  DualString before_, after_;
  uint32_t item_ = 0;
  DeclineNextVolume decline_;
  volcore::BackupImageReaderImp* reader_ = nullptr;
  volcore::SafeInputStream* stream_ = nullptr;
  std::optional<volcore::PartitionView> view_;
  uint32_t storedSectors_ = 0;  // S
  uint32_t dataSectors_ = 0;    // D
  uint32_t signature_ = 0;
  uint8_t fileSystem_ = 0;
  uint8_t partitionType_ = 0;
  uint8_t label_[64] = {};
  uint32_t driveMask_ = 0;
};

}  // namespace svx
