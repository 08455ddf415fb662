// partition_item.h --- FXKPartitionItem: what the engine says about one partition, as a snapshot
//
// Filled from the engine's current object; rows of the partition list and the
// boxes of the partition view embed it. Sectors are unsigned 32-bit, as the
// engine answers them: a disk above 2^31 sectors (1 TiB) keeps its sizes and
// order. Byte sizes are computed in 64 bits or double.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/widgets/list_view_item_id.h"

// Kind bits of FXKPartitionItem::kinds.
constexpr uint32_t PARTITION_VOLUME = 0x01;       // a partition with a place of its own (query 181)
constexpr uint32_t PARTITION_ACTIVE = 0x02;       // query 2
constexpr uint32_t PARTITION_PRIMARY = 0x04;      // query 68
constexpr uint32_t PARTITION_HIDDEN = 0x08;       // query 34
constexpr uint32_t PARTITION_UNALLOCATED = 0x10;  // query 177
constexpr uint32_t PARTITION_CHECKED = 0x20;      // query 17
constexpr uint32_t PARTITION_SPACE_KNOWN = 0x40;  // query 178
constexpr uint32_t PARTITION_MBR = 0x80;          // query 180
constexpr uint32_t PARTITION_TYPE_SHOWN = 0x100;  // query 183

class FXKPartitionItem {
 public:
  virtual ~FXKPartitionItem() = default;

  // Reads the engine's current object. With `alternate` the start and size
  // are those of the partition being edited (queries 166 and 167).
  virtual void fill(bool alternate);

  // A volume, or an object-less row (an edit's partition not placed yet).
  bool isVolumeLike() const { return (kinds & PARTITION_VOLUME) != 0 || object == 0; }
  bool has(uint32_t kind) const { return (kinds & kind) != 0; }
  // The Type column: the kind's name, "MBR", a disk marker, the partition's
  // kind text, "Unallocated" or the type table's name.
  FXWString getTypeText() const;

  uintptr_t object = 0;  // engine object; 0 none
  int disk = 0;
  int number = 0;        // 0 none
  int objectNumber = 0;  // selects the object again (query 36)
  char16_t driveLetter = 0;
  uint32_t size = 0;     // sectors
  int64_t fsSectors = 0;  // query 165 less 113 x 58, as the engine answers
  uint32_t start = 0;
  uint32_t newStart = 0;  // query 194
  uint32_t newSize = 0;   // query 195
  uint32_t sectorSize = 0;
  uint32_t freeSectors = 0;
  uint8_t type = 0;
  uint8_t fsKind = 0;
  uint32_t kinds = 0;
  uint8_t unit = 1;  // of every size of the row, chosen by the capacity
  int decimals = 0;
  FXWString label;
  int errorCode = 0;
  bool inUse = false;
  uint8_t diskMarker = 0;  // 'B' dynamic disk, 'T' Ontrack DDO, 'U' EZ-BIOS
};

// A partition row's identity: a volume (or an object-less row) by its object
// number, anything else by its start sector, on its disk.
class FXKPartitionItemId : public FXKListViewItemId {
 public:
  FXKPartitionItemId(int value, bool isObject, int disk) : FXKListViewItemId(value), isObject(isObject), disk(disk) {}
  bool equals(const FXKListViewItemId& other) const override;
  int kind() const override { return 1; }

  bool isObject;
  int disk;
};

FXKPartitionItemId* makePartitionItemId(bool isObject, int objectNumber, int disk, uint32_t start);
FXKPartitionItemId* makePartitionItemId(const FXKPartitionItem& item);
// The identity of the engine's current object.
FXKPartitionItemId currentPartitionItemId();
