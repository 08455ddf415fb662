// summary.cpp --- snapshots, summary entries and the duration estimate of each operation
#include "engine/session/summary.h"

#include <algorithm>

#include "engine/base/device.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"

namespace volcore {

namespace {
// Keeps a list of operations, each with a holder's state before and after it and an estimated
// duration. takeSnapshot copies the figures out of the live holder, and estimateOperationTime
// takes ownership of two such snapshots, weighs them with estimateWeight and appends the entry.
// The weight is fixed at that moment from the disk rates in the snapshots and the archive rate in
// the session context, so a later change of that rate does not reach existing entries.
OperationSummaryEntry* gFirstEntry = nullptr;
OperationSummaryEntry* gLastEntry = nullptr;
uint32_t gEntryCount = 0;

uint32_t tablesOnDisk(stddisk* d) {
  uint32_t n = 0;
  for (holder* h = d->holders.first; h; h = h->next) n += h->isTable();
  return n;
}

// Sectors the file system uses: all of them for a raw copy.
uint64_t used(const OperationSnapshot* s, bool raw) {
  if (!s) return 0;
  uint64_t v = s->info.fsSectors;
  if (!raw) {
    const uint64_t freeSectors = uint64_t{s->info.sectorsPerBlock} * s->info.freeBlocks;
    // Free space larger than the file system gives 0 instead of wrapping around. With 1000
    // sectors, 8 per block and 50 free blocks, 600 are used.
    v = v > freeSectors ? v - freeSectors : 0;
  }
  return v;
}

uint64_t tables(const OperationSnapshot* s) { return s ? 2ull * s->diskTables : 0; }
// An unknown rate becomes 1, because the estimate divides by it.
uint64_t readRate(const OperationSnapshot* s) {
  return s && s->diskReadRate ? s->diskReadRate : 1;
}
uint64_t writeRate(const OperationSnapshot* s) {
  return s && s->diskWriteRate ? s->diskWriteRate : readRate(s);
}

}  // namespace

OperationSummaryEntry::~OperationSummaryEntry() {
  delete before;
  delete after;
}

OperationSnapshot* takeSnapshot(holder* h) {
  if (!h) return nullptr;
  auto* s = new OperationSnapshot;
  s->startSector = h->startSector;
  s->sectorCount = h->sectorCount;
  s->slotIndex = h->slotIndex;
  s->flags = h->flags;
  s->partitionId = h->partitionId();
  for (int f = 0; f < kLetterFamilies; ++f) {
    s->letters[f] = h->letter(f);
    s->letterInfo[f] = h->letterInfo(f);
  }
  for (int n = 0; n < kNumberSchemes; ++n) s->numbers[n] = h->number(n);
  // Without a disk the snapshot keeps its defaults, among them 512-byte sectors and a read rate of
  // 1.
  if (stddisk* d = h->disk) {
    s->diskNumber = d->diskNumber;
    s->diskSectorSize = d->sectorSize;
    s->diskReadRate = d->readRate;
    s->diskTables = tablesOnDisk(d);
  }
  s->primaryActive = h->isPrimary() && h->isActive();
  s->slotKind = h->isPartition() ? h->slotKind() : 0;
  s->type = h->type();
  if (PartitionState* st = stateOf(h)) s->info = st->shown;
  else InitPartitionInfo(s->info);
  s->info.device = nullptr;  // a snapshot outlives the model it was taken from
  s->info.cancelFlag = nullptr;
  return s;
}

uint32_t estimateWeight(uint8_t code, const OperationSnapshot* before,
                        const OperationSnapshot* after, uint32_t explicitSectors) {
  const bool raw = after && after->info.kind == 0;
  // As the final sum uses them, v is read from and u written to the disk of before, l is read from
  // and m written to the disk of after. The switch adjusts these counts for each operation code.
  uint64_t v = used(before, raw), u = tables(before), m = used(after, raw), l = tables(after);
  const uint64_t r = l + (after && after->info.kind == 0 ? 137 : m);
  uint64_t b = 0;
  switch (code) {
    case 2: v = 0; m = 1; l = 1; u = 0; break;
    case 3: case 37: v = 0; m = 1; l = 0; u = 0; break;
    case 7:
      if (before && after && after->info.kind != 0 && before->diskNumber == after->diskNumber) {
        const uint64_t s1 = before->startSector, e1 = s1 + before->info.fsSectors;
        const uint64_t s2 = after->startSector, e2 = s2 + after->info.fsSectors;
        const uint64_t lo = std::max(s1, s2), hi = std::min(e1, e2);
        // Where the old and new extents overlap, v is cut to the size outside the overlap, but not
        // below a tenth. Extents of 10000 sectors at 1000 and 3000 share 8000, so 6000 used
        // sectors count as 2000 read.
        if (hi > lo) {
          const uint64_t overlap = hi - lo;
          const uint64_t B = before->info.fsSectors - std::min<uint64_t>(overlap, before->info.fsSectors);
          v = std::max(std::min(v, B), v / 10);
          m = std::max({std::min(m, B), m / 10, r});
        }
      }
      v += u;
      m += l;
      b = 0;
      break;
    case 8: m += l; b = 0; u = 0; break;
    case 9: u = 0; v = 0; m = r; break;
    case 10: case 46: case 34: case 38: case 50: v = u; m = 0; l = 0; break;
    case 28: case 78: case 81:
      if (explicitSectors) v = explicitSectors;
      // The same sectors count twice, once read from the disk and once at the archive rate.
      b = v; m = 0; l = 0; u = 0;
      break;
    case 52: l = 0; u = 0; break;
    case 53: v = u; m = r; break;
    case 71: v = 0; m = l; u = 0; break;
    default: v = u = m = l = b = 0; break;
  }
  // The sector size of before applies to both sides. Reading 20480 sectors of 512 bytes at
  // 10485760 bytes per second gives 1000 milliseconds.
  const uint64_t s = before ? before->diskSectorSize : 512;
  const uint64_t archiveRate = context().backup.archiveRate ? context().backup.archiveRate : 1;
  const uint64_t w = v * s * 1000 / readRate(before) + u * s * 1000 / writeRate(before) +
                     l * s * 1000 / readRate(after) + m * s * 1000 / writeRate(after) +
                     b * s * 1000 / archiveRate;
  // Codes that the switch zeroes end here with the minimum weight of 1.
  if (w == 0) return 1;
  // Longer estimates saturate at the 32-bit maximum instead of being truncated to a small number.
  return w > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
}

// Either snapshot may be null. The entry deletes both, so the caller must not free them or pass
// one snapshot to two entries.
OperationSummaryEntry* estimateOperationTime(uint8_t code, OperationSnapshot* before,
                                             OperationSnapshot* after, uint32_t explicitSectors) {
  auto* e = new OperationSummaryEntry;
  e->code = code;
  e->before = before;
  e->after = after;
  e->weight = estimateWeight(code, before, after, explicitSectors);
  e->prev = gLastEntry;
  if (gLastEntry) gLastEntry->next = e;
  else gFirstEntry = e;
  gLastEntry = e;
  ++gEntryCount;
  return e;
}

OperationSummaryEntry* summaryFirst() { return gFirstEntry; }
uint32_t summaryCount() { return gEntryCount; }

void clearPendingOperations() {
  while (gFirstEntry) {
    OperationSummaryEntry* n = gFirstEntry->next;
    delete gFirstEntry;
    gFirstEntry = n;
  }
  gLastEntry = nullptr;
  gEntryCount = 0;
  // The cursor may point at an entry just deleted, so it is reset together with the list.
  context().summaryCursor = nullptr;
}

}  // namespace volcore
