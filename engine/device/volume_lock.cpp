// volume_lock.cpp --- volume locks with the locked-volume question
#include "engine/device/volume_lock.h"

#include "engine/base/hooks.h"
#include "engine/device/volume.h"

namespace volcore {

namespace {
// Takes and drops volume locks, asking the user what to do when one is refused. lockWithQuestion
// retries or gives way as answered, then records the outcome in lockState and copies it to the
// twin; unlockKinds clears bits and releases the real lock with the last one. This flag remembers
// that some volume was forced until clearVolumeForced resets it.
bool gVolumeForced = false;

void shareWithTwin(vol_handler* h) {
  if (!h->twin) return;
  h->twin->ignoreLock = h->ignoreLock;
  h->twin->lockState = h->lockState;
}
}  // namespace

bool volumeForced() { return gVolumeForced; }
void clearVolumeForced() { gVolumeForced = false; }

bool lockWithQuestion(vol_handler* h, uint32_t kinds, uint32_t partitionId, bool quiet) {
  if ((h->lockState & kLockForced) && (kinds & kLockForced)) {
    h->lockState |= kLockShared;
    return true;
  }
  // Any lock bit already held, or a volume without a handle, counts as locked, so no new lock is
  // tried.
  bool locked = h->lockState != 0 || h->volumeHandle() == nullptr;
  const bool progress = !quiet && !locked;
  ProgressRecord* rec = diskIoProgressRecord();
  if (progress) {
    // A total of 0 means no longer count is running, so this lock becomes a count of one step.
    if (rec->total == 0) *rec = {0, 1};
    diskIoProgress(partitionId, rec->done, rec->total);
  }
  h->lockState &= ~kLockExclusive;
  bool noQuestion = h->ignoreLock;
  if (kinds & kLockShared) {
    noQuestion = true;
    // Asking for shared suppresses the question. When exclusive is asked for too, only exclusive
    // is recorded: kinds 3 becomes 1.
    if (kinds & kLockExclusive) kinds &= ~kLockShared;
  }
  bool gaveUp = false;
  for (;;) {
    if (!locked) locked = h->lockExclusive();
    // Refused again after the user chose to go on without the lock: that
    // choice stands for what this lock found in use.
    if (!locked && h->ignoreLock) h->allowWriteInUse();
    if (locked || noQuestion) break;
    const std::vector<uint8_t> files = h->openedFiles();
    const uint8_t answer = diskIoQuestion(partitionId, h->isMounted(), files.empty() ? nullptr : files.data(),
                                          static_cast<uint32_t>(files.size()));
    if (answer == 1) {
      gaveUp = true;
      break;
    }
    if (answer == 3) {
      h->ignoreLock = true;
      h->allowWriteInUse();
      break;
    }
    if (answer == 4) {
      h->lockState |= kLockForced;
      h->allowWriteInUse();
      break;
    }
    if (answer == 5) continue;
    if (answer == 6) {
      h->dismount();
      continue;
    }
    break;  // any other answer: go on unlocked
  }
  if (progress) {
    if (++rec->done >= rec->total) {
      diskIoProgress(0, rec->total, rec->total);
      *rec = {0, 0};
    }
  }
  // After answer 3 no kind is recorded, and after answer 4 only the forced bit stands.
  if (locked) h->lockState |= kinds;
  shareWithTwin(h);
  if (h->lockState & kLockForced) gVolumeForced = true;
  // Only answer 1 returns false, so true does not prove that a lock is held.
  return !gaveUp;
}

void unlockKinds(vol_handler* h, uint32_t kinds) {
  const uint32_t before = h->lockState;
  h->lockState &= ~kinds;
  // From state 3, dropping 1 leaves 2 and keeps the lock; dropping 2 then releases it. A forced
  // state skips the release.
  if (h->lockState == 0 && before != 0 && !(before & kLockForced) && h->volumeHandle()) h->unlock();
  if (h->twin) h->twin->lockState = h->lockState;
}

}  // namespace volcore
