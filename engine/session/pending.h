// pending.h --- scan cache: PendingOperation records, partition states and model loading
#pragma once

#include <cstdint>

#include "generic/partition_info.h"
#include "engine/disk/holder.h"

namespace volcore {

class holder;

// One scanned partition, found again by device, start and size.
struct PendingOperation {
  PartitionInformation info{};
  uint32_t diskNumber = 0;
  uint8_t letters[kLetterFamilies];
  uint32_t letterInfo[kLetterFamilies] = {};
  uint32_t numbers[kNumberSchemes];
  PendingOperation* next = nullptr;
  PendingOperation* prev = nullptr;
  void* archiveItem = nullptr;  // the archive holder supplying the data, or null
  bool rechecked = false;
  bool bound = false;  // a holder uses it while the model loads
  uint32_t volumeKey[2] = {};

  PendingOperation();
};

// What a partition holder holds or will hold (its `sourceRecord`).
struct PartitionState {
  PartitionInformation shown{};
  PendingOperation* source = nullptr;  // null: a new empty partition
  FormatParameters editParameters{};
  bool clampFat16 = false;
  uint8_t newType = 0;
  bool inUse = false;
  uint32_t userValue = 0;
  bool fromArchive = false;
};

// The state of a partition holder, or null (not a partition, or none yet).
PartitionState* stateOf(holder* h);

// The first record with this identity that is not yet bound, or null.
PendingOperation* findPendingOperation(const simpledisk* device, uint32_t start, uint32_t size);
// Finds or makes (scanning it) the record of the holder's partition.
PendingOperation* getPendingOperation(holder* h, bool keepLetters, CancelByte* cancel);
// Compares the holder's volume identity with the record's; true when the
// record must be scanned again.
bool needsRecheck(PendingOperation* record, holder* h);
// Rechecks when needed; answers the failure (null on success or cancel).
const ErrorEntry* recheckPartition(PendingOperation* record, holder* h, bool batch, bool& updated,
                                   bool quiet);
void recheckState(PartitionState* state, holder* h, bool batch, bool quiet);

// Inserts a record at the head of the list / unlinks and deletes one.
void pendingInsert(PendingOperation* record);
void pendingDelete(PendingOperation* record);
uint32_t pendingCount();
void deleteAllPendingOperations();

// Gives every partition of every disk a state (scanning what the cache does
// not hold), samples the read rate of unmeasured disks and rebuilds the view.
void loadModel();

}  // namespace volcore
