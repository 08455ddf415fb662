// image_exec_builder.h --- the image command's calls into the archive builder, kept apart from the disk model
//
// The archive records and the disk model each declare the "no letter" and
// "no number" constants, so the image command fills these plain values and
// one translation unit that sees only the archive side makes the records.
#pragma once

#include <cstdint>

#include "generic/partition_info.h"

namespace volcore {

class BackupImageBuilderImp;
class simpledisk;

// The fields of the archive's disk record that the engine fills.
struct ImageDiskFacts {
  uint32_t diskIndex, lastSector, lastCylinder, sectorSize;
  uint8_t sectorsPerTrack, maxHead, biosDriveKnown, biosDrive, addressKind;
  uint32_t address1, address2, address3;
  char model[64];  // zero-terminated, at most 63 characters
};

// The restore options of a partition item.
struct ImagePartitionFacts {
  uint8_t sectorMode, isPrimary, isActive, slotKind, type;
  uint8_t letters[8];
  uint32_t numbers[3];
};

// The 8-byte compression block of command 80 (level, chunk size).
void builderSetCompression(BackupImageBuilderImp* b, const uint8_t block[8]);
// `pairs`: `count` u32 values, (start, length) pairs.
const ErrorEntry* builderAddDisk(BackupImageBuilderImp* b, const ImageDiskFacts& facts, simpledisk* disk,
                                 const uint32_t* pairs, uint32_t count, CancelByte* cancel,
                                 ProgressCallback progress);
// Live through the snapshot library when `volume` is not null.
const ErrorEntry* builderAddPartition(BackupImageBuilderImp* b, void* volume, const PartitionInformation& record,
                                      const ImagePartitionFacts& facts, ProgressCallback progress);
const ErrorEntry* builderFinish(BackupImageBuilderImp* b);
void builderDestroy(BackupImageBuilderImp* b);

}  // namespace volcore
