// summary.h --- operation snapshots, the operation summary and its duration estimate
#pragma once

#include <cstdint>

#include "engine/disk/holder.h"
#include "generic/partition_info.h"

namespace volcore {

class holder;

// A holder at one moment.
struct OperationSnapshot {
  uint32_t startSector = 0;
  uint32_t sectorCount = 0;
  uint8_t slotIndex = kNoSlot;
  uint8_t flags = 0;
  uint32_t diskNumber = 0;
  uint32_t partitionId = 0;
  uint8_t letters[kLetterFamilies] = {};
  uint32_t letterInfo[kLetterFamilies] = {};
  uint32_t numbers[kNumberSchemes] = {};
  // The disk's figures for the estimate.
  uint32_t diskSectorSize = 512;
  uint32_t diskReadRate = 1;
  uint32_t diskWriteRate = 0;  // 0: the read rate
  uint32_t diskTables = 0;     // partition tables among the disk's holders
  uint8_t primaryActive = 0;
  uint8_t slotKind = 0;
  uint8_t type = 0;
  PartitionInformation info{};
};

struct OperationSummaryEntry {
  OperationSummaryEntry* next = nullptr;
  OperationSummaryEntry* prev = nullptr;
  uint8_t code = 0;
  OperationSnapshot* before = nullptr;  // owned
  OperationSnapshot* after = nullptr;   // owned
  uint32_t weight = 1;
  uint32_t value1 = 0, value2 = 0;
  uintptr_t fetched = 0;  // code 48: the fetch hook's result value
  ~OperationSummaryEntry();
};

// A snapshot of the holder (its shown record when it has a state), or null
// for no holder.
OperationSnapshot* takeSnapshot(holder* h);

// Milliseconds for the operation; at least 1. `explicitSectors` 0 = none.
uint32_t estimateWeight(uint8_t code, const OperationSnapshot* before,
                        const OperationSnapshot* after, uint32_t explicitSectors);
// Appends an entry (taking the snapshots) with the estimated weight.
OperationSummaryEntry* estimateOperationTime(uint8_t code, OperationSnapshot* before,
                                             OperationSnapshot* after, uint32_t explicitSectors);

OperationSummaryEntry* summaryFirst();
uint32_t summaryCount();
// Deletes every summary entry.
void clearPendingOperations();

}  // namespace volcore
