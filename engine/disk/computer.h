// computer.h --- computers (this machine, or an archive's content) and their disk lists
#pragma once

#include <cstdint>

#include "engine/base/device.h"

namespace volcore {

class holder;
class vol_handler;

// The disks of one computer, in model order.
struct disk_list {
  stddisk* first = nullptr;
  stddisk* last = nullptr;
};

class da_computer {
 public:
  // Appends itself to the process-wide computer list.
  da_computer();
  // Destroys every disk's trees, unlinks itself, deletes its disks.
  virtual ~da_computer();
  da_computer(const da_computer&) = delete;
  da_computer& operator=(const da_computer&) = delete;

  virtual vol_handler* newVolumeHandler() { return nullptr; }
  // The number of the volume holding `path`; 0 when unknown.
  virtual uint32_t volumeNumber(const char16_t* path) { return 0; }
  virtual bool hasPartitionTables() { return true; }
  virtual void attachVolumes() {}

  da_computer* next = nullptr;
  da_computer* prev = nullptr;
  disk_list disks;
  bool hasSpace = false;
  uint32_t status = 0;  // 0 opened; 1, 2, 3: why the disks were not opened
  uint32_t initialFreeLetters = 0;
  uint32_t freeLetters = 0;  // bit 0 = 'C'
  uint32_t computerNumber;
  bool restartNeeded = false;
  bool passLayoutOnCommit = false;
  uint8_t systemFamily = 7;
  uint8_t currentLetterFamily = 8;  // 8 = none
  bool win9x = false;
};

// Process-wide computer list. `filter` may be null (every computer).
using ComputerFilter = bool (*)(da_computer*);
da_computer* nextComputer(da_computer* prev, ComputerFilter filter = nullptr);
void deleteComputers(ComputerFilter filter = nullptr);
da_computer* findComputerByNumber(uint32_t n);
bool anyComputerHasSpace();
void saveLetterMasks();
void restoreLetterMasks();

// Disk lists.
void diskAppend(da_computer* computer, stddisk* disk);
void diskInsertBefore(da_computer* computer, stddisk* before, stddisk* disk);
void diskUnlink(da_computer* computer, stddisk* disk);
void diskDeleteAll(da_computer* computer);
stddisk* nthDisk(const disk_list& list, uint32_t n);  // 1-based; null beyond the end
uint32_t countDisks(const disk_list& list);

// Every disk of every computer, computer by computer.
stddisk* nextDisk(stddisk* prev);
stddisk* findDiskByNumber(uint32_t n);
stddisk* findDiskByBiosDrive(da_computer* computer, uint8_t drive);
stddisk* biosBootDisk(stddisk* disk);
// Marks the root table dirty and refreshes the computer writing this disk.
bool rewriteRootTable(stddisk* disk);

// Every holder of every disk's holders list.
holder* nextHolder(holder* prev);
holder* findPartitionByLetter(da_computer* computer, uint8_t letter, int family);
holder* findHolderOnDisk(stddisk* disk, uint8_t letter, int family);
holder* findPartitionById(uint32_t id);
holder* findPartitionByVolume(da_computer* computer, const char16_t* path);
holder* findHolderContaining(stddisk* disk, uint32_t start, uint32_t size);
da_computer* computerOfHolder(holder* h);
void clearSelection();

}  // namespace volcore

namespace volcore {
// The computer of this machine, or null; made once by the disk opening.
da_computer* getLocalComputer();
void setLocalComputer(da_computer* computer);
}  // namespace volcore
