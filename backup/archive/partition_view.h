// partition_view.h --- a partition item of an archive as an attached drive presents it
#pragma once

#include <cstdint>

#include "backup/archive/archive_records.h"
#include "backup/archive/input_stream.h"
#include "generic/partition_info.h"

namespace volcore {

// The partition's sectors [0, storedSectors()): the stored ones from the
// item's stream, the ones it did not store as zeros, and every FAT copy but
// the active one from the active one, since the archive keeps only that copy
// (unless the item was stored sector by sector). The virtual-disk driver and
// the Linux attach helper both serve a partition through this view.
class PartitionView {
 public:
  // `stream` is the item's stream (OpenPartitionStream), not owned; `record`
  // and `options` its GetItemInfo answer.
  PartitionView(SafeInputStream& stream, const PartitionInformation& record, const RestoreOptions& options);

  uint32_t storedSectors() const { return storedSectors_; }
  uint32_t bytesPerSector() const { return stream_.sectorSize; }

  // Reads sectors [first, first + count) into `out` (count x bytesPerSector
  // bytes); sectors past the stored ones read as zeros. False when a stream
  // read fails.
  bool Read(uint32_t first, uint32_t count, uint8_t* out);

 private:
  bool ReadStored(uint32_t first, uint32_t count, uint8_t* out);
  bool ServeFatCopies(uint32_t first, uint32_t count, uint8_t* out);

  SafeInputStream& stream_;
  uint32_t storedSectors_ = 0;
  bool servesFatCopies_ = false;
  uint8_t fatCount_ = 0;
  uint32_t fatSectors_ = 0;
  uint32_t reservedSectors_ = 1;
  uint8_t activeFat_ = 0;
};

}  // namespace volcore
