// ntfs_partition_info.cpp --- the NTFS fields of the partition-information record
#include "ntfs/ntfs_processor.h"

namespace volcore {

// Carries the results of a check through the partition-information record, so that they can be
// restored without being worked out again. Saving and loading must use the same slots and units:
// the first-run record count is multiplied by the cluster size and record sizes are in bytes, and
// loading divides both back.
void NTFSProcessor::SavePartitionInfo(PartitionInformation& record) {
  FSProcessor::SavePartitionInfo(record);
  uint32_t fsSectors = sectorsPerBlock * blockCount;
  // The backup boot sector in the last sector belongs to the volume.
  if (fsSectors < sectorCount && !midVolumeBackup) ++fsSectors;
  record.fsSectors = fsSectors;
  record.module48 = mftFirstRunRecords * sectorsPerBlock;
  record.module72 = recordSectors * ntfs::kSectorBytes;
  record.module76 = mftRecords;
  record.module180 = freeRecords;
  record.module192 = extraLinks;
  record.module196[5] = logClusters;
  record.module224[0] = usedCount;
  record.module224[1] = midVolumeBackup ? 1 : 0;
}

void NTFSProcessor::LoadPartitionInfo(const PartitionInformation& record) {
  FSProcessor::LoadPartitionInfo(record);
  if (sectorSize != ntfs::kSectorBytes) ntfs::FailInternal(ntfs::kInvalidSectorSize);
  // The cast keeps only the low byte, so 257 would pass as 1 without the test against 128.
  // Refusing 0 also protects the division by sectorsPerBlock below.
  if (record.sectorCount < sectorCount || !IsPowerOfTwoCluster(static_cast<uint8_t>(sectorsPerBlock)) ||
      sectorsPerBlock > 128)
    ntfs::FailInternal(ntfs::kInvalidPartitionInfo);
  sectorCount = record.sectorCount;
  mftFirstRunRecords = record.module48 / sectorsPerBlock;
  recordSectors = record.module72 / ntfs::kSectorBytes;
  mftRecords = record.module76;
  freeRecords = record.module180;
  extraLinks = record.module192;
  logClusters = record.module196[5];
  usedCount = record.module224[0];
  midVolumeBackup = (record.module224[1] & 0xFF) != 0;
}

}  // namespace volcore
