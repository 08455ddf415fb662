// disk_copy_internal.h --- the steps of the disk copy that live in their own files
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/error.h"

namespace volcore {

class holder;
class stddisk;
class partition_holder;
struct PendingOperation;

// What a failed step leaves behind: the error and the partition it failed on.
struct CopyFailure {
  const ErrorEntry* error = nullptr;
  holder* partition = nullptr;  // the source partition, or null
};

// One source partition: finds its copy on `dest` (same start, at
// least the same size), gives it a state, in execute mode fills a new record
// by restoring or copying, and gives it a drive letter and a volume. Records
// made here are appended to `made`. Answers the error (null on success).
const ErrorEntry* copyPartitionOfDisk(holder* source, stddisk* dest, std::vector<PendingOperation*>& made);

// Execute mode, last: the sectors outside the partitions (from an
// archive: the disk item's stored sectors). Throws Error.
void copyOutsideSectors(stddisk* source, stddisk* dest);

// The destination as it was before a copy in execute mode: its table
// sectors (the first track and every extended boot record of its tree) and
// the letters of its volumes. Put back after a failure or cancel, so that a
// copy that did not happen does not cost the user the disk's table.
class DestinationGuard {
 public:
  // Reads the table sectors; throws "Read error" when they cannot be read
  // (before anything is written).
  void save(stddisk* dest);
  // Writes the sectors back, reads the tree again from the disk, forgets the
  // scan records of the partitions that were there (their sectors may have
  // been written), and makes the volumes again with their former letters.
  // Answers the failure of the first sector that could not be written back
  // (the cancel when the user gave that write up), null when all were.
  const ErrorEntry* restore(stddisk* dest, const std::vector<PendingOperation*>& made);
  // Leaves the destination as the copy cleared it: reads the tree again from
  // the disk and forgets the scan records as restore does, writing nothing.
  void forget(stddisk* dest, const std::vector<PendingOperation*>& made);
  // The saved tree held no partition (a blank disk, or an empty table).
  bool heldNoPartitions() const { return !heldPartitions_; }

 private:
  struct Sector {
    uint32_t number;
    std::vector<uint8_t> bytes;
  };
  struct Volume {
    uint32_t start, size;
    uint8_t letter;
  };
  std::vector<Sector> sectors_;
  std::vector<Volume> volumes_;
  std::vector<PendingOperation*> records_;
  bool heldPartitions_ = false;
};

}  // namespace volcore
