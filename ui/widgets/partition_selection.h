// partition_selection.h --- the disks and partitions the user chose to image
//
// A PartitionSelectionItem describes one chosen disk or partition; the
// wizard owns a PartitionSelectionList of them, which the drive-structure
// view writes and the imaging wizard reads and edits.
#pragma once

#include <array>
#include <cstdint>

struct PartitionSelectionItem {
  uint8_t isDisk = 0;       // 1: a whole disk
  uint8_t unallocated = 0;  // the chosen area is unallocated space
  int disk = 0;             // disk number
  int objectNumber = 0;     // the partition's engine object number; -1 for a whole disk
  uint8_t hasError = 0;     // the file system reports an error (a disk: any of its partitions)
  double totalBytes = 0;    // size x sector size (a disk: summed over its objects)
  double fsBytes = 0;       // file-system sectors x sector size (a disk: summed likewise)
  uint32_t start = 0;       // first sector (0 for a disk)
  uintptr_t handle = 0;     // the partition's engine object (0 for a disk)
  uint8_t fsKind = 0;       // file-system kind (0 for a disk)
};

class PartitionSelectionList {
 public:
  static constexpr int kCapacity = 1024;

  PartitionSelectionList() { clear(); }

  // Copies record `index` into `out`; false outside [0, count).
  bool get(int index, PartitionSelectionItem& out) const;
  // Appends a copy; false for a null record or a full list.
  bool add(const PartitionSelectionItem* item);
  // Removes record `index`, moving the later ones down; false outside [0, count).
  bool remove(int index);
  void clear();
  // With `diskFlag` the first disk record of disk `value`, else the first
  // partition record of object number `value`; -1 when none.
  int find(int value, bool diskFlag) const;
  // The first partition record starting at `start`; -1 when none.
  int findByStart(uint32_t start) const;

  int getCount() const { return count_; }

 private:
  std::array<PartitionSelectionItem, kCapacity> items_{};
  int count_ = 0;
};
