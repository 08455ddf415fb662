// pending_load.cpp --- loading the model: a state for every partition, read rates of unmeasured disks
#include <chrono>
#include <memory>
#include <random>

#include "engine/session/command_view.h"
#include "engine/disk/computer.h"
#include "engine/base/hooks.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"
#include "engine/device/volume.h"

namespace volcore {

void unbindAllPendingOperations();

namespace {

void deleteState(PartitionState* s) { delete s; }

// Random numbers in 0..32767, the range the start formula below divides by.
class SampleRandom {
 public:
  SampleRandom()
      : engine_(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count())),
        dist_(0, 32767) {}
  uint32_t next() { return dist_(engine_); }

 private:
  std::minstd_rand engine_;
  std::uniform_int_distribution<uint32_t> dist_;
};

void sampleDisk(stddisk* d, SampleRandom& random) {
  const uint32_t count = 256 * 1024 / d->sectorSize;
  if (count == 0 || d->lastSector < count) return;  // too small to sample
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[256 * 1024]);
  if (!buffer) return;
  // The questions of a failing sector asked here are the sample's own: an
  // Ignore all ends with it, and the jobs that read the disk later ask
  // their own. A read that fails (the user's Cancel) ends the sample for
  // good: the estimates do without it, and the question does not come back
  // at the next model load.
  const bool ignoreAll = d->ignoreAllErrors;
  startRateSample(*d);
  // Each read is at least 100 ms of a slow disk; a disk that fails to read
  // ends the sample rather than looping.
  for (int reads = 0; reads < 100000; ++reads) {
    const uint32_t start =
        static_cast<uint32_t>(uint64_t{random.next()} * (d->lastSector - count) / 32767);
    uint32_t done = 0;
    if (!d->Transfer(kTransferRead, start, buffer.get(), count, done)) {
      d->sampleGivenUp = true;
      break;
    }
    if (sampleRate(*d, false)) break;
  }
  sampleRate(*d, true);
  d->ignoreAllErrors = ignoreAll;
}

}  // namespace

void loadModel() {
  partitionStateDeleter = deleteState;
  unbindAllPendingOperations();
  SessionContext& ctx = context();
  // Count first: only partitions the cache does not know are work.
  uint32_t toScan = 0;
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h))
    if (h->isPartition() && !stateOf(h) &&
        !findPendingOperation(h->disk, h->startSector, h->sectorCount))
      ++toScan;
  uint32_t index = 0;
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h)) {
    if (!h->isPartition() || stateOf(h)) continue;
    const bool known = findPendingOperation(h->disk, h->startSector, h->sectorCount) != nullptr;
    if (!known) engineProgress(h->partitionId(), true, index++, toScan);
    auto* state = new PartitionState;
    state->source = getPendingOperation(h, true, &ctx.cancel);
    state->source->bound = true;
    state->shown = state->source->info;
    vol_handler* v = h->volume();
    state->inUse = v && v->isMounted();
    *h->sourceRecordSlot() = state;
  }
  SampleRandom random;
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d))
    if (d->readRate < 2 && d->opened && !d->sampleGivenUp) sampleDisk(d, random);
  for (; index < toScan; ++index) engineProgress(0, true, index, toScan);
  // The report with done = total closes the phase (the window that shows it).
  if (toScan != 0) engineProgress(0, true, toScan, toScan);
  rebuildSortedView();
}

}  // namespace volcore
