// physical_disk.h --- disk_w: a drive of this machine reached through the disk library
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/plain_disk.h"
#include "platform/fryzo/fryzo.h"

namespace volcore {

class da_computer;

class disk_w : public local_disk {
 public:
  // Describes the drive from the library (geometry, BIOS view, sector size,
  // address, model, name). Takes the handle. ok() tells whether the drive
  // could be described; a disk that is not ok must not be modelled.
  disk_w(sbHandle handle, uint32_t index, bool writable, bool useLibrarySize);
  // Closes the drive handle.
  ~disk_w() override;

  bool ok() const { return ok_; }
  // Op 2 read, op 3 write, op 5 commit the layout; other ops fail.
  bool RawTransfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count) override;
  // Before the whole disk is written: holds it as its first write would,
  // asking the question of a drive in use while another program holds any
  // of it. False when the user gave up (nothing was written).
  bool holdWhole();

  sbHandle driveHandle;
  uint32_t driveIndex;  // 1-based index given to sbOpenDrive

 private:
  bool commitLayout();
  bool ok_ = false;
};

// The layout record of a commit (an SbLayoutHeader and its entries) for the
// disk's tables: the root, then the table behind the first ordinary extended
// entry of each table in turn. Marks each table it takes dirty.
std::vector<uint8_t> buildLayoutRecord(stddisk* disk);

// Starts the library and appends a disk_w for every drive that can be
// described to the computer (session flag bit 0 allows restricted use, bit 1
// read-only drives). Sets the computer's status and system fields. Answers
// whether at least one disk was added.
bool openPhysicalDisks(da_computer* computer, uint32_t sessionFlags);

}  // namespace volcore
