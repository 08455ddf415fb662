// archive_computer.h --- an image archive's disks and partitions presented as one more computer
#pragma once

#include <cstdint>

#include "backup/archive/archive_records.h"
#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/disk/plain_disk.h"

namespace volcore {

class BackupImageReaderImp;
struct PendingOperation;

// The computer of one archive; owns its reader. Its disks are never refreshed
// from partition tables.
class archive_computer : public da_computer {
 public:
  explicit archive_computer(BackupImageReaderImp* reader) : reader(reader) {}
  ~archive_computer() override;
  bool hasPartitionTables() override { return false; }

  BackupImageReaderImp* reader;
};

// A read-only view of a stored disk's partition tables, read from its item stream.
class arc_pln_disk : public plain_disk {
 public:
  explicit arc_pln_disk(simpledisk* stream);
  // Forwards to the stream; fails once the stream is gone.
  bool RawTransfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count) override;

  simpledisk* stream;
};

// A disk stored in the archive (or the disk of partitions stored without one).
// Its sectors are read through the archive reader, never through Transfer.
class archive_disk : public stddisk {
 public:
  ~archive_disk() override;
  uint32_t diskIndex() override { return diskIndex_; }
  bool isPresent() override { return isPresent_; }
  // Op 5 succeeds; everything else fails.
  bool RawTransfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count) override;

  arc_pln_disk* tableView = nullptr;
  bool isPresent_ = false;
  bool hasDiskItem = false;
  const ErrorEntry* itemError = nullptr;  // the disk item could not be read
  uint32_t itemIndex = 0;
  uint32_t diskIndex_ = 0;
};

// A partition stored in the archive, with its record, letters and numbers as
// they were at backup time.
class archive_holder : public partition_holder {
 public:
  // Reads item `index` of `reader` (may be null) into a new scan record.
  archive_holder(stddisk* disk, BackupImageReaderImp* reader, uint32_t index, CancelByte* cancel);
  ~archive_holder() override;
  uint8_t type() override { return position.type; }
  bool isActive() override { return position.isActive; }
  uint8_t slotKind() override { return position.slotKind; }
  bool isPrimary() override { return position.isPrimary; }

  uint32_t itemIndex;
  RestoreOptions position{};
  const ErrorEntry* itemError = nullptr;
};

// Makes the computer of the archive's items (taking over `reader`): each disk
// item a disk in ascending stored disk number, each partition item a holder on
// the last disk item before it (partitions before any disk item share one
// disk without an item). `cancel` goes into every partition record.
da_computer* openArchiveComputer(BackupImageReaderImp* reader, CancelByte* cancel);
// Lets command 41 open archives (the session's cancel byte goes into the records).
void registerArchiveComputers();

bool isArchiveComputer(da_computer* computer);
// The archive's own check of a stored partition (a scan record's
// `archiveItem`), filling `record`; partitions imaged with a check answer
// null at once.
const ErrorEntry* checkArchiveItem(void* archiveItem, PartitionInformation& record);
// Null for other computers.
BackupImageReaderImp* archiveReaderOf(da_computer* computer);
// The reader of the archive holding the holder's partition, or null.
BackupImageReaderImp* archiveReaderOfHolder(holder* h);
uint32_t itemIndexOf(archive_holder* h);
bool isArchiveDisk(stddisk* disk);
uint32_t archiveItemOf(stddisk* disk);
bool hasDiskItem(stddisk* disk);

// Why an item of an archive disk (its disk item or one of its partitions)
// cannot be read; null when all can, and for other disks.
const ErrorEntry* archiveDiskDamage(stddisk* disk);
// The stored disk's partition tables, walked once on first use (null when the
// disk has no item or its stream cannot be opened).
arc_pln_disk* tableViewOf(stddisk* disk);

}  // namespace volcore
