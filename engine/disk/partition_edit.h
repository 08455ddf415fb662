// partition_edit.h --- editing the partition tree: create, remove, activate, hide, retype, move
#pragma once

#include <cstdint>

namespace volcore {

class holder;
class partition_holder;
class table_holder;
class stddisk;
class vol_handler;
struct ErrorEntry;

// Parameters of a creation, and the result of a removal.
struct create_part_params {
  uint32_t partitionId = 0;  // 0: a new even identity
  uint32_t letter = 0;       // drive letter for the volume
  vol_handler* volume = nullptr;  // owned unless handed on
  ~create_part_params();
};

// Creates a partition at `start` (its entry's relative start `relativeStart`)
// in the root table (primary) or in a new EBR before the next logical one;
// `slot` < 4 asks for that slot. Null when there is no table or free slot.
partition_holder* createPartition(uint32_t start, uint32_t relativeStart, uint32_t size,
                                  bool primary, stddisk* disk, uint8_t type,
                                  create_part_params* params, bool write, uint8_t slot);
// Takes the partition out of its table and deletes it. With `write` and not
// `writeTableNow` the emptied entry waits, its table marked changed, for the
// next write of the disk's tables (a replaced entry then goes to disk in the
// same write as its successor).
bool removePartition(partition_holder* partition, bool write, bool deleteVolume,
                     create_part_params* params, bool writeTableNow = true);
// Answers why a table of the disk failed to be written since the last call
// (null: none did; "Operation canceled by user" when the user gave one up,
// else "Write error"), and forgets the failures.
const ErrorEntry* takeTableWriteFailures(stddisk* disk);
// Marks every table of the disk changed: the next write puts the whole model
// of the disk back on it.
void markTablesChanged(stddisk* disk);
// Makes a primary partition the only active entry of the root table.
void setActivePartition(holder* partition, bool write);
void setPartitionHideMark(holder* partition, bool on);
void setSlotKind(holder* partition, uint8_t kind, bool write);
void setPartitionType(holder* partition, uint8_t type, bool write);
void setSlot(holder* partition, uint8_t index, bool write);
// Frees entry `index` by shifting used entries towards the nearest empty one.
void moveSlot(table_holder* table, uint8_t index);
// Binds a volume handler (or a new one of the computer) with `letter`; with
// `apply`, creates the system's volume for a shown entry.
void createPartitionVolume(partition_holder* partition, vol_handler* handler, uint8_t letter,
                           bool apply);

}  // namespace volcore
