// partition_info_ops.cpp --- copying and binding partition records
#include "engine/disk/partition_info_ops.h"

#include "engine/base/device.h"

namespace volcore {

// Copies partition records whole by assignment, or rewrites or preserves just the fields that tie
// a record to its place on a device.
void copyPartitionInfo(PartitionInformation& to, const PartitionInformation& from) { to = from; }

void bindPartitionInfo(PartitionInformation& r, simpledisk* device, uint32_t start, uint32_t size) {
  r.device = device;
  // A null device leaves the record's earlier sector size in place.
  if (device) r.sectorSize = device->sectorSize;
  r.startSector = start;
  r.sectorCount = size;
}

void adoptPartitionInfo(PartitionInformation& to, const PartitionInformation& from) {
  // Saved first, because the whole-record assignment below overwrites them; any other field ends
  // up with the value from `from`.
  simpledisk* device = to.device;
  const uint32_t start = to.startSector, size = to.sectorCount, boot = to.bootSectorAddress;
  to = from;
  to.device = device;
  to.startSector = start;
  to.sectorCount = size;
  to.bootSectorAddress = boot;
}

}  // namespace volcore
