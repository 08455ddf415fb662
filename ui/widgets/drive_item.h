// drive_item.h --- FXKDriveItem: one disk of the engine's current computer, as a snapshot
#pragma once

#include "ui/disk_list_item.h"

// Filled by collectDriveLetters for the engine's current disk: its number
// (diskIndex), sectors, sector size, whether it is marked (the disk cannot be
// chosen again), the size unit and decimals, and its volumes' letters.
class FXKDriveItem : public DiskListItem {
 public:
  virtual ~FXKDriveItem() = default;
  virtual void fill() { collectDriveLetters(*this); }
  double bytes() const { return static_cast<double>(sectorCount) * sectorSize; }
};
