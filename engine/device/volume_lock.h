// volume_lock.h --- locking a partition's volume, asking the user when it is in use
#pragma once

#include <cstdint>

namespace volcore {

class vol_handler;

// Locks the volume with the given kinds (kLock*), asking the locked-volume
// question while it is in use; false only when the user gives up.
bool lockWithQuestion(vol_handler* handler, uint32_t kinds, uint32_t partitionId, bool quiet);
// Drops the kinds; unlocks the volume when the last real lock goes.
void unlockKinds(vol_handler* handler, uint32_t kinds);
// Set when an operation went on without a real lock (answer 4).
bool volumeForced();
// Forgets the forced answers (the session context's reset).
void clearVolumeForced();

}  // namespace volcore
