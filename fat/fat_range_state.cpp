// fat_range_state.cpp --- what a copy source holds under a range of device sectors, and the pad that lines clusters up
//
// Notes: a copy onto the source's own sectors needs two answers about any
// destination cluster: may it be written now (no unread source data under
// it), and can it simply keep what is there (it coincides with one source
// unit, which then stays in place and is not rewritten). GetRangeState gives
// both; ComputeCopyAlignment shifts the new cluster area by a few sectors so
// that as many destination clusters as possible coincide with such units.
#include <algorithm>
#include <vector>

#include "fat/fat_processor.h"

namespace volcore {

uint32_t FATProcessor::UsedSectorsOf(uint32_t internal) const {
  if (sectorsPerBlock == 1 || directoryClusters.Test(internal)) return sectorsPerBlock;
  return sectorUse.get(internal) + 1;  // files; bad clusters hold spc - 1
}

uint8_t FATProcessor::GetRangeState(uint64_t sector, uint64_t count) const {
  const uint64_t areaStart = uint64_t{startSector} + firstDataSector;
  const uint64_t areaEnd = areaStart + uint64_t{blockCount} * sectorsPerBlock;
  uint64_t end = sector + count;
  if (count == 0 || end <= areaStart || sector >= areaEnd) return 0;
  // A range reaching outside the cluster area is never one unit.
  bool exact = sector >= areaStart && end <= areaEnd;
  sector = std::max(sector, areaStart);
  end = std::min(end, areaEnd);

  const uint32_t spc = sectorsPerBlock;
  const uint32_t unit = spc / splitFactor;
  const uint64_t from = sector - areaStart, to = end - areaStart;  // relative to the cluster area
  const uint32_t firstCluster = static_cast<uint32_t>(from / spc);
  const uint32_t lastCluster = static_cast<uint32_t>((to - 1) / spc);

  // The unit the range starts on: used, not a directory, a group start when
  // merging; the rest of the range must lie on the same chain, cluster after
  // cluster on disk (checked per cluster below).
  if (exact) {
    exact = from % unit == 0 && usedClusters.Test(firstCluster);
    if (exact) {
      uint32_t i = InternalOf(firstCluster);
      exact = !directoryClusters.Test(i) && (mergeFactor <= 1 || groupStart.Test(i));
    }
  }

  uint8_t state = 0;
  int64_t previous = -1;  // internal index of the previous cluster of the range
  for (uint32_t c = firstCluster; c <= lastCluster; ++c) {
    const uint64_t cStart = uint64_t{c} * spc;
    const uint64_t lo = std::max(from, cStart), hi = std::min(to, cStart + spc);  // part of the range in c
    if (!usedClusters.Test(c)) {
      state |= kRangeFree;
      exact = false;
      previous = -1;
      continue;
    }
    const uint32_t i = InternalOf(c);
    if (previous >= 0 && LinkOf(static_cast<uint32_t>(previous)) != static_cast<int32_t>(i)) exact = false;
    previous = i;
    if (LinkOf(i) == kLinkBad) {
      state |= kRangeBad;
      exact = false;
      continue;
    }
    const bool directory = directoryClusters.Test(i);
    const uint64_t usedEnd = cStart + UsedSectorsOf(i);
    if (!directory && hi > usedEnd) exact = false;  // the unit's data does not cover the range
    if (!directory && lo >= usedEnd) continue;      // only the unused tail of a file's last cluster
    state |= kRangeData;
    if (copyActive && copySplitBits.Count()) {
      // Units of c that hold data inside the range and are still unread.
      const uint64_t dataEnd = directory ? hi : std::min(hi, usedEnd);
      for (uint64_t u = (lo - cStart) / unit; u * unit < dataEnd - cStart; ++u) {
        if (copySplitBits.Test(i * splitFactor + static_cast<uint32_t>(u))) {
          state |= kRangeUnread;
          break;
        }
      }
    }
  }
  if (exact) state |= kRangeExact;
  return state;
}

uint32_t FATProcessor::ComputeCopyAlignment(const FATProcessor* source, uint32_t maximumPad,
                                            uint32_t clusters) const {
  if (!source || !device || !SameDeviceAs(*source) || clusters == 0) return 0;
  const uint32_t spc = sectorsPerBlock;
  maximumPad = std::min(maximumPad, spc - 1);
  const uint32_t u = source->sectorsPerBlock / source->splitFactor;
  const uint64_t d = uint64_t{startSector} + firstDataSector;
  const uint32_t base = static_cast<uint32_t>((u + source->dataAlignment % u - d % u) % u);
  if (maximumPad < (base ? base : u)) return 0;
  auto state = [&](uint32_t pad, uint32_t i) { return source->GetRangeState(d + pad + uint64_t{i} * spc, spc); };

  if (maximumPad < base + u) {
    for (uint32_t i = 0; i < clusters; ++i)
      if (state(base, i) & kRangeExact) return base;
    return 0;
  }

  // With pad `base`, a cluster holding source data (or exact) can become
  // exact under a larger pad only at its own index or the one before it.
  std::vector<uint32_t> marked;
  uint32_t best = 0, bestCount = 0;
  for (uint32_t i = 0; i < clusters; ++i) {
    uint8_t s = state(base, i);
    if (s & kRangeExact) ++bestCount;
    if (s & (kRangeExact | kRangeData)) {
      if (i > 0 && (marked.empty() || marked.back() != i - 1)) marked.push_back(i - 1);
      if (marked.empty() || marked.back() != i) marked.push_back(i);
    }
  }
  if (clusters > 0 && (source->GetRangeState(d + base + uint64_t{clusters} * spc, spc) & (kRangeExact | kRangeData)) &&
      (marked.empty() || marked.back() != clusters - 1))
    marked.push_back(clusters - 1);
  if (marked.empty()) return 0;
  if (bestCount) best = base;
  for (uint32_t pad = base + u; pad <= maximumPad; pad += u) {
    uint32_t count = 0;
    for (uint32_t i : marked)
      if (state(pad, i) & kRangeExact) ++count;
    if (count > bestCount) {
      bestCount = count;
      best = pad;
    }
  }
  return best;
}

}  // namespace volcore
