// disk_list_item.h --- what the disk list shows for one disk, filled from the engine
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

struct DiskListItem {
  uint32_t diskIndex = 0;
  uint32_t sectorSize = 0;
  uint64_t sectorCount = 0;
  int sizeUnit = 0;      // unit of the byte size (0 bytes ... 4 TB)
  int sizeDecimals = 0;  // fraction digits of the byte size in that unit
  bool selected = false;
  FXWString letters;     // "C:, D:" for the disk's partitions
};

// Fills `item` for the engine's current disk through the command and query
// interface only; the caller's selection options are kept.
void collectDriveLetters(DiskListItem& item);
