// image_exec_builder.cpp --- archive records made from the image command's values, and the builder calls
#include "engine/exec/image_exec_builder.h"

#include <cstring>
#include <vector>

#include "backup/archive/builder.h"

namespace volcore {

// Turns the plain values gathered by the image command into the archive's own records and forwards
// each call to the builder. The records are zeroed first, so any field not filled here stays zero,
// and errors from the builder go back to the caller unchanged. Nothing is kept between calls;
// compression is set before the first item, and the builder must not be used after builderDestroy.
void builderSetCompression(BackupImageBuilderImp* b, const uint8_t block[8]) {
  CompressionSettings settings;
  static_assert(sizeof settings == 8);
  std::memcpy(&settings, block, sizeof settings);
  b->SetCompression(settings);
}

const ErrorEntry* builderAddDisk(BackupImageBuilderImp* b, const ImageDiskFacts& f, simpledisk* disk,
                                 const uint32_t* pairs, uint32_t count, CancelByte* cancel,
                                 ProgressCallback progress) {
  DiskRecord r{};
  r.diskIndex = f.diskIndex;
  r.lastSector = f.lastSector;
  r.sectorsPerTrack = f.sectorsPerTrack;
  r.maxHead = f.maxHead;
  r.lastCylinder = f.lastCylinder;
  r.sectorSize = f.sectorSize;
  r.biosDriveKnown = f.biosDriveKnown;
  r.biosDrive = f.biosDrive;
  r.addressKind = f.addressKind;
  r.address2 = f.address2;
  r.address1 = f.address1;
  r.address3 = f.address3;
  std::memcpy(r.model, f.model, sizeof r.model);
  std::vector<SectorRange> ranges;
  // Stepping by two with i + 1 < count drops an unpaired last value: count 4 with {0, 63, 2048,
  // 100} gives ranges (0, 63) and (2048, 100), count 5 gives the same two.
  for (uint32_t i = 0; i + 1 < count; i += 2) ranges.push_back({pairs[i], pairs[i + 1]});
  return b->AddDisk(r, disk, ranges.data(), static_cast<uint32_t>(ranges.size()), cancel, progress);
}

const ErrorEntry* builderAddPartition(BackupImageBuilderImp* b, void* volume, const PartitionInformation& record,
                                      const ImagePartitionFacts& f, ProgressCallback progress) {
  RestoreOptions o{};
  o.sectorMode = f.sectorMode;
  o.isPrimary = f.isPrimary;
  o.isActive = f.isActive;
  o.slotKind = f.slotKind;
  o.type = f.type;
  std::memcpy(o.letters, f.letters, sizeof o.letters);
  for (int i = 0; i < 3; ++i) o.numbers[i] = f.numbers[i];
  // A null handle selects the path without a snapshot.
  if (volume) return b->AddPartitionSnapshot(static_cast<sbHandle>(volume), record, o, progress);
  return b->AddPartition(record, o, progress);
}

const ErrorEntry* builderFinish(BackupImageBuilderImp* b) { return b->FinishArchive(); }

// The delete belongs here, where the class is complete, so that its destructor runs; null is
// harmless.
void builderDestroy(BackupImageBuilderImp* b) { delete b; }

}  // namespace volcore
