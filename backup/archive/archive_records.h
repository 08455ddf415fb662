// archive_records.h --- the item descriptions an archive stores: partition record,
// restore options and disk record, mapped to record-store ids
//
// Writer and reader tables are exact inverses: a field written that no reader
// asks for makes every archive unreadable ("Unsupported image version").
#pragma once

#include <cstddef>
#include <cstdint>

#include "backup/archive/record_store.h"
#include "generic/partition_info.h"

namespace volcore {

// What the partition's holder answered when the image was made, plus the
// sector-mode flag. 28 bytes in the builder's and reader's interfaces.
struct RestoreOptions {
  uint8_t sectorMode;   // 0: the stream holds every sector, not only used blocks
  uint8_t isPrimary;    // 1
  uint8_t isActive;     // 2
  uint8_t slotKind;     // 3: 0 ordinary, 1 hidden, 2 emptied
  uint8_t type;         // 4: partition type byte
  uint8_t letters[8];   // 5: drive letter per family, 0x7F none
  uint8_t unused[3];    // 13: not stored
  uint32_t numbers[3];  // 16: number in schemes 0..2, 0xFFFF none
};
static_assert(sizeof(RestoreOptions) == 28);
static_assert(offsetof(RestoreOptions, letters) == 5);
static_assert(offsetof(RestoreOptions, numbers) == 16);

// A whole disk as the engine describes it to the builder. 104 bytes.
struct DiskRecord {
  uint32_t diskIndex;       // 0: 1-based position in its computer's disk list
  uint32_t lastSector;      // 4: sector count - 1
  uint8_t sectorsPerTrack;  // 8
  uint8_t maxHead;          // 9
  uint8_t unused10[2];      // 10
  uint32_t lastCylinder;    // 12: not stored; computed by the reader
  uint32_t sectorSize;      // 16
  uint8_t biosDriveKnown;   // 20
  uint8_t biosDrive;        // 21: 0x80..0xFF
  uint8_t addressKind;      // 22: 0..8
  uint8_t unused23;         // 23
  uint32_t address2;        // 24
  uint32_t address1;        // 28
  uint32_t address3;        // 32
  char model[64];           // 36: NUL-terminated when shorter than 64
  uint32_t storedSectors;   // 100: sectors stored in the item; "present" when not 0
};
static_assert(sizeof(DiskRecord) == 104);
static_assert(offsetof(DiskRecord, lastCylinder) == 12);
static_assert(offsetof(DiskRecord, biosDriveKnown) == 20);
static_assert(offsetof(DiskRecord, address2) == 24);
static_assert(offsetof(DiskRecord, model) == 36);
static_assert(offsetof(DiskRecord, storedSectors) == 100);

// Record ids of the item and archive stores that are not field tables.
enum : uint32_t {
  kIdTrailerPosition = 0,  // item: u64 trailer position; archive: u64 item blocks offset
  kIdTrailerLength = 1,    // item: u32 trailer length; archive: u32 item blocks length
  kIdComments = 34,        // archive store
  kIdDiskItem = 72,        // item store: forced empty, marks a disk item
  kIdPassword = 89,        // archive store: 20-byte password record
};

// Add the table's records to a store.
void WritePartitionRecord(const PartitionInformation& record, StoreBuilder& store);
void WriteRestoreOptions(const RestoreOptions& options, StoreBuilder& store);
void WriteDiskRecord(const DiskRecord& record, StoreBuilder& store);

// Zero the target (restore options: the unset markers), then fetch every id of
// the table. They leave CheckAllUsed to their callers.
void ReadPartitionRecord(PartitionInformation& record, StoreReader& store);
void ReadRestoreOptions(RestoreOptions& options, StoreReader& store);
void ReadDiskRecord(DiskRecord& record, StoreReader& store);

}  // namespace volcore

namespace volcore {

// The logical stream ends with the archive store, u32 its length, u32 this magic.
constexpr uint32_t kArchiveMagic = 0x94E18A2B;

}  // namespace volcore
