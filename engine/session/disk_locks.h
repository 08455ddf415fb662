// disk_locks.h --- locking the volumes of a whole disk, and committing every disk's layout
#pragma once

#include <cstdint>

namespace volcore {

class holder;
class stddisk;

// Partitions of the disk's current tree whose volume holds no lock.
uint32_t countLockable(stddisk* disk);
// Locks the volume of every partition of the current tree in walk order with
// the lock kinds. With kLockExclusive the first refusal stops, unlocks the
// partitions locked so far and answers false; `cancel` (may be null) stops
// the walk when set. Unless `quiet`, reports lock progress.
bool lockPartitions(stddisk* disk, uint32_t kinds, const volatile uint8_t* cancel, bool quiet);
// Drops the kinds from the partitions in walk order, up to (not including)
// `upTo`; null: all of them.
void unlockPartitions(stddisk* disk, uint32_t kinds, holder* upTo);
// unlockPartitions on every disk.
void unlockAll(uint32_t kinds, holder* upTo);
// Commits the layout (Transfer op 5) of every engine disk, which also puts
// what was written to it on stable storage. Answers the first disk whose
// commit failed, or null; the disks after it are committed all the same.
stddisk* commitAllDisks();

}  // namespace volcore
