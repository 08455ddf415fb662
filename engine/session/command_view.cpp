// command_view.cpp --- the sorted partition view: filters and the per-disk sort
#include "engine/session/command_view.h"

#include "engine/disk/computer.h"
#include "engine/disk/holder.h"

namespace volcore {

namespace {
ViewOptions gOptions;
std::vector<holder*> gView;

bool included(holder* h) {
  const ViewOptions& o = gOptions;
  stddisk* d = h->disk;
  if (!d || !d->computer) return false;
  if (o.computerFilter && d->computer->computerNumber != o.computerFilter) return false;
  if (o.diskFilter && d->diskNumber != o.diskFilter) return false;
  if (o.skipFree && h->isFreeSpace()) return false;
  if (h->isTable() && !o.includeTables && !h->isPrimary() && h->flags == 0) return false;
  return true;
}

// Answers <0, 0, >0 for two holders of one disk under the sort key.
int compare(holder* a, holder* b) {
  const ViewOptions& o = gOptions;
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  int r = 0;
  switch (o.sortKey) {
    case 1: {
      // Holders without a letter (number) go behind; non-partitions keep
      // their table position relative to partitions.
      if (!a->isPartition() || !b->isPartition()) {
        r = cmp(a->walkIndex, b->walkIndex);
        break;
      }
      uint32_t ka, kb, none;
      if (o.useNumbers) {
        ka = a->number(o.numberScheme);
        kb = b->number(o.numberScheme);
        none = kNoNumber;
      } else {
        ka = a->letter(o.letterFamily);
        kb = b->letter(o.letterFamily);
        none = kNoLetter;
      }
      if ((ka == none) != (kb == none)) return ka == none ? 1 : -1;
      r = cmp(ka, kb);
      break;
    }
    case 3: r = cmp(a->startSector, b->startSector); break;
    case 4:
      r = cmp(a->sectorCount, b->sectorCount);
      if (r == 0) r = cmp(a->startSector, b->startSector);
      break;
    default: r = cmp(a->walkIndex, b->walkIndex); break;
  }
  return o.descending ? -r : r;
}

}  // namespace

ViewOptions& viewOptions() { return gOptions; }

void resetViewOptions(int8_t family) {
  gOptions = ViewOptions{};
  gOptions.letterFamily = family;
}

void rebuildSortedView() {
  gView.clear();
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d)) {
    const size_t diskStart = gView.size();
    for (holder* h = d->holders.first; h; h = h->next) {
      if (!included(h)) continue;
      // Insert behind every holder it does not sort before: ties keep order.
      size_t at = gView.size();
      while (at > diskStart && compare(h, gView[at - 1]) < 0) --at;
      gView.insert(gView.begin() + static_cast<std::ptrdiff_t>(at), h);
    }
  }
}

const std::vector<holder*>& sortedView() { return gView; }

holder* nextInView(holder* h) {
  if (!h) return gView.empty() ? nullptr : gView.front();
  for (size_t i = 0; i + 1 < gView.size(); ++i)
    if (gView[i] == h) return gView[i + 1];
  return nullptr;
}

}  // namespace volcore
