// fat_copy_batches.cpp --- the resize copy's batches: placement (pass 0) and data movement (pass 1)
#include "fat/fat_copy_batches.h"

#include <algorithm>
#include <cstring>

#include "engine/base/error.h"
#include "fat/fat_errors.h"

namespace volcore {

namespace {

// Coalesces transfers that are adjacent both on disk and in memory.
class RunTransfer {
 public:
  // Plans and carries out the data movement of a resize or conversion, batch by batch. Classify
  // settles destination clusters that are bad or already hold the right data, Plan runs the whole
  // sequence without touching the disk to fill map_, and Move repeats it with real reads and
  // writes. Both passes start from Reset and share GetBlocks, LowestUnread and PlaceItem, so they
  // must make the same choices; PlaceItem checks this. BuildDestinationLinks and
  // RelocateBootSectorAddress then translate source chains and the boot address through map_.
  // RunTransfer joins adjacent disk requests along the way.
  RunTransfer(FATProcessor& processor, bool write) : p_(processor), write_(write) {}
  ~RunTransfer() = default;
  // Data is transferred only at a Flush, so the buffer has to stay in place until then, and
  // callers must flush at the end because the destructor does not.
  void Add(uint32_t sector, uint32_t count, uint8_t* buffer) {
    if (count == 0) return;
    if (count_ && sector == sector_ + count_ && buffer == buffer_ + size_t{count_} * 512) {
      count_ += count;
      return;
    }
    Flush();
    sector_ = sector;
    count_ = count;
    buffer_ = buffer;
  }
  void Flush() {
    if (!count_) return;
    if (write_) p_.WriteSectors(sector_, count_, buffer_);
    else p_.ReadSectors(sector_, count_, buffer_);
    count_ = 0;
  }

 private:
  FATProcessor& p_;
  bool write_;
  uint32_t sector_ = 0, count_ = 0;
  uint8_t* buffer_ = nullptr;
};

}  // namespace

// Sizes the maps for one copy and puts the source in copy mode. StartCoping comes before Plan,
// since it sets the unread bits that Plan saves and, when merging, provides the rank MapIndex
// needs.
FATCopyBatches::FATCopyBatches(FATProcessor& destination, FATProcessor& source)
    : dst_(destination),
      src_(source),
      sameDevice_(destination.SameDeviceAs(source)),
      merging_(source.mergeFactor > 1),
      fixedSourceRoot_(source.rootCluster == -2) {
  unitSectors_ = src_.sectorsPerBlock / src_.splitFactor;
  slotBytes_ = dst_.sectorsPerBlock * 512;
  capacity_ = std::max<uint32_t>(1, FSProcessor::GetMaxBufferSize() / slotBytes_);
  src_.StartCoping(sameDevice_ ? &dst_ : nullptr);
  uint32_t groups = merging_ ? src_.groupStart.CountSet() : src_.usedCount * src_.splitFactor;
  // Map values are 0 for unplaced, 1 and 2 for units that went into a fixed root, and destination
  // cluster + 3 otherwise.
  map_.Resize(groups ? groups : 1, FATProcessor::MaxClustersOfKind(dst_.GetType()) + 3);
  if (fixedSourceRoot_ && dst_.IsFat32()) {
    rootMapCount_ = std::max<uint32_t>(1, DirectoryClusters(0, true));
    rootMap_.Resize(rootMapCount_, dst_.blockCount);
  }
  classified_.Resize(dst_.blockCount);
  bad_.Resize(dst_.blockCount);
}

// Gives device sectors rather than volume sectors, so positions can be compared with the source
// even when the two volumes start at different places.
uint64_t FATCopyBatches::ClusterSector(uint32_t cluster) const {
  return uint64_t{dst_.startSector} + dst_.firstDataSector + uint64_t{cluster} * dst_.sectorsPerBlock;
}

// True when the cluster overlaps neither the source's system area nor a range reported as data,
// bad or exact. The intervals are half-open, so a cluster that starts at sysEnd does not overlap.
bool FATCopyBatches::Clear(uint32_t cluster) const {
  const uint64_t at = ClusterSector(cluster), end = at + dst_.sectorsPerBlock;
  const uint64_t sysStart = src_.startSector, sysEnd = sysStart + src_.firstDataSector;
  if (at < sysEnd && sysStart < end) return false;  // the source's tables and fixed root
  return !(src_.GetRangeState(at, dst_.sectorsPerBlock) &
           (FATProcessor::kRangeData | FATProcessor::kRangeBad | FATProcessor::kRangeExact));
}

// Runs before Plan and needs both volumes on one device; otherwise nothing can stay in place.
// Clusters settled here are recorded in classified_, which Reset copies into usedClusters, so
// neither pass hands them out.
void FATCopyBatches::Classify() {
  if (!sameDevice_) return;
  const uint32_t spc = dst_.sectorsPerBlock;
  uint32_t clear = 0;
  for (uint32_t k = 0; k < dst_.blockCount; ++k) {
    const uint64_t at = ClusterSector(k);
    const uint8_t state = src_.GetRangeState(at, spc);
    if (state & FATProcessor::kRangeBad) {
      if (dst_.freeBlocks == 0) throw Error(ErrResizeImpossible);
      --dst_.freeBlocks;
      ++dst_.badBlocks;
      classified_.Set(k);
      bad_.Set(k);
    } else if (state & FATProcessor::kRangeExact) {
      // An exact cluster already lies where the new layout wants it, so it maps to itself and its
      // unread bits are cleared; it is then neither read nor written.
      if (dst_.neededClusters == 0) throw Error(fat_errors::kTooManyExact);
      --dst_.neededClusters;
      classified_.Set(k);
      const uint64_t rel = at - src_.startSector - src_.firstDataSector;
      const uint32_t c = static_cast<uint32_t>(rel / src_.sectorsPerBlock);
      if (!src_.usedClusters.Test(c)) throw Error(fat_errors::kExactFree);
      const uint32_t i = src_.InternalOf(c);
      uint32_t unit;
      if (merging_) {
        if (!src_.groupStart.Test(i)) throw Error(fat_errors::kExactNotFirst);
        unit = i;
        int32_t at2 = static_cast<int32_t>(i);
        for (uint32_t j = 0; j < src_.mergeFactor && at2 >= 0; ++j, at2 = src_.LinkOf(at2))
          src_.copySplitBits.Clear(static_cast<uint32_t>(at2));
      } else {
        unit = i * src_.splitFactor + static_cast<uint32_t>((rel % src_.sectorsPerBlock) / unitSectors_);
        src_.copySplitBits.Clear(unit);
      }
      map_.set(MapIndex(unit), k + 3);
    } else if (Clear(k)) {
      ++clear;
    }
  }
  // Enough room away from every source sector: the source stays intact until
  // the new tables are written.
  separate_ = clear >= dst_.neededClusters;
}

// Puts both volumes back to the state after Classify. Plan and Move each start here, since only
// equal starting points give equal placement; initialUnread_ must be saved before the first call.
void FATCopyBatches::Reset() {
  dst_.usedClusters = classified_;
  src_.copySplitBits = initialUnread_;
  pos_ = 0;
  wrapped_ = false;
  cursor_ = 0;
  lowScan_ = 0;
  rootPending_ = fixedSourceRoot_;
  src_.rootHandedOut = 0;
}

uint32_t FATCopyBatches::MapIndex(uint32_t unit) const {
  return merging_ ? src_.GetFirstBlockIndex(unit) : unit;
}

// Computes the destination clusters for the live entries only, so a directory can shrink. Digits 4
// and 2 at 8 sectors per cluster give 4 + 2 * 8 + 1 = 21 sectors, or 6 clusters of 4; a root with
// 20 entries needs (20 + 15) / 16 = 2 sectors.
uint32_t FATCopyBatches::DirectoryClusters(uint32_t head, bool root) const {
  uint64_t sectors;
  if (root) {
    // The check counts one root entry more than it found: the label's.
    sectors = (uint64_t{src_.rootEntriesUsed} + 15) / 16;
  } else {
    // The check recorded s - 1 along the chain: bits (one sector per cluster) or base-spc digits.
    const uint32_t spc = src_.sectorsPerBlock;
    uint64_t value = 0, weight = 1;
    for (int32_t at = static_cast<int32_t>(head); at >= 0; at = src_.LinkOf(at)) {
      if (spc == 1) {
        if (!src_.dirSectorBits.Test(at)) break;
        ++value;
      } else {
        value += uint64_t{src_.sectorUse.get(at)} * weight;
        weight *= spc;
        // Directory sizes come from a 32-bit byte count, so digits this far along are zero, and
        // stopping keeps weight from overflowing.
        if (weight > (uint64_t{1} << 40)) break;
      }
    }
    sectors = value + 1;
  }
  const uint32_t dspc = dst_.sectorsPerBlock;
  return static_cast<uint32_t>(std::max<uint64_t>(1, (sectors + dspc - 1) / dspc));
}

bool FATCopyBatches::HasUnread(uint32_t internal) const {
  for (uint32_t p = 0; p < src_.splitFactor; ++p)
    if (src_.copySplitBits.Test(internal * src_.splitFactor + p)) return true;
  return false;
}

void FATCopyBatches::ClearUnread(uint32_t internal) {
  for (uint32_t p = 0; p < src_.splitFactor; ++p) src_.copySplitBits.Clear(internal * src_.splitFactor + p);
}

// Returns the device sector of the first unread unit, or UINT64_MAX when none is left, which lifts
// the limit in NextCluster. lowScan_ only moves forward, which holds because within a pass unread
// bits are only cleared.
uint64_t FATCopyBatches::LowestUnread() {
  while (lowScan_ < src_.usedCount && !HasUnread(lowScan_)) ++lowScan_;
  if (lowScan_ >= src_.usedCount) return UINT64_MAX;
  uint32_t piece = 0;
  while (!src_.copySplitBits.Test(lowScan_ * src_.splitFactor + piece)) ++piece;
  return uint64_t{src_.startSector} + src_.firstDataSector + uint64_t{src_.ClusterOf(lowScan_)} * src_.sectorsPerBlock +
         uint64_t{piece} * unitSectors_;
}

// Appends unread items in the order their clusters are met and clears their unread bits at once,
// before Move has read them; Move therefore has to read all new items before it places any.
// cursor_ stays put after a take, and the cleared bits move it on in the next round.
void FATCopyBatches::GetBlocks(std::vector<Item>& batch, uint32_t& usedSlots, bool& added) {
  // One item larger than the whole buffer still goes, alone.
  auto fits = [&](uint32_t clusters) { return usedSlots == 0 || usedSlots + clusters <= capacity_; };
  auto take = [&](const Item& item) {
    batch.push_back(item);
    batch.back().slot = usedSlots;
    usedSlots += item.clusters;
    added = true;
  };
  if (rootPending_) {
    uint32_t n = dst_.IsFat32() ? rootMapCount_ : 0;
    if (!fits(n)) return;
    take({Kind::FixedRoot, true, 0, n, 0});
    rootPending_ = false;
    src_.rootHandedOut = 1;
  }
  while (cursor_ < src_.usedCount) {
    const uint32_t i = cursor_;
    if (!HasUnread(i)) {
      ++cursor_;
      continue;
    }
    if (src_.directoryClusters.Test(i)) {
      // A directory goes whole: the chain from its head.
      uint32_t head = i;
      // The sweep can meet a directory in the middle of its chain, so the predecessors lead back
      // to the head; a value below 3 marks it.
      for (uint32_t steps = 0; src_.predecessor.get(head) >= 3; ++steps) {
        if (steps > src_.usedCount) throw Error(fat_errors::kCycleInFat);
        head = src_.predecessor.get(head) - 3;
      }
      const bool root = static_cast<int32_t>(head) == src_.rootInternal;
      uint32_t n = DirectoryClusters(head, root);
      if (root && !dst_.IsFat32()) n = 0;  // into the destination's fixed root
      if (!fits(n)) return;
      take({Kind::Directory, root, head, n, 0});
      for (int32_t at = static_cast<int32_t>(head); at >= 0; at = src_.LinkOf(at)) ClearUnread(at);
      continue;
    }
    if (merging_) {
      uint32_t start = i;
      for (uint32_t steps = 0; !src_.groupStart.Test(start); ++steps) {
        uint32_t p = src_.predecessor.get(start);
        if (p < 3 || steps >= src_.mergeFactor) throw Error(fat_errors::kNextOfNonFirst);
        start = p - 3;
      }
      take({Kind::Data, false, start, 1, 0});
      int32_t at = static_cast<int32_t>(start);
      for (uint32_t j = 0; j < src_.mergeFactor && at >= 0; ++j, at = src_.LinkOf(at)) ClearUnread(at);
      continue;
    }
    for (uint32_t p = 0; p < src_.splitFactor; ++p) {
      const uint32_t unit = i * src_.splitFactor + p;
      if (!src_.copySplitBits.Test(unit)) continue;
      if (!fits(1)) return;
      take({Kind::Data, false, unit, 1, 0});
      src_.copySplitBits.Clear(unit);
    }
  }
}

// Hands out the next free destination cluster in a rising sweep. Without enough separate room, the
// first sweep skips clusters over unread source data, and a second one returns to them once read.
// It returns -1 when the caller must wait for more reading, and throws when the sweep is used up.
int64_t FATCopyBatches::NextCluster(uint64_t lowestUnread) {
  const uint32_t spc = dst_.sectorsPerBlock;
  for (;;) {
    if (pos_ >= dst_.blockCount) {
      // Only a copy that waits for source data to be read sweeps twice.
      if (separate_ || wrapped_) throw Error(fat_errors::kNotEnoughBlocks);
      wrapped_ = true;
      pos_ = 0;
    }
    const uint32_t k = pos_;
    // Second sweep: past the next unread source data, later batches must read first.
    if (wrapped_ && ClusterSector(k) + spc > lowestUnread) return -1;
    if (!dst_.usedClusters.Test(k)) {
      bool ok = true;
      if (sameDevice_)
        ok = separate_ ? Clear(k) : !(src_.GetRangeState(ClusterSector(k), spc) & FATProcessor::kRangeUnread);
      if (ok) {
        dst_.usedClusters.Set(k);
        ++pos_;
        return k;
      }
    }
    ++pos_;
  }
}

void FATCopyBatches::ItemUnits(const Item& item, std::vector<uint32_t>& units) const {
  units.clear();
  if (item.kind == Kind::FixedRoot) return;
  if (item.kind == Kind::Data) {
    units.push_back(item.first);
    return;
  }
  // A directory: its chain's units in chain order, first unit first.
  int64_t unit = merging_ ? item.first : int64_t{item.first} * src_.splitFactor;
  while (unit >= 0) {
    units.push_back(static_cast<uint32_t>(unit));
    unit = src_.GetNextBlock(static_cast<uint32_t>(unit));
  }
}

// Reserves all of an item's clusters or none. In pass 0 the result is recorded in the maps; in
// pass 1 it is compared with them, because directories are written with the numbers from pass 0
// and a difference would leave them pointing at the wrong data.
bool FATCopyBatches::PlaceItem(const Item& item, int pass, uint64_t lowestUnread, std::vector<uint32_t>& out) {
  out.clear();
  for (uint32_t j = 0; j < item.clusters; ++j) {
    int64_t k = NextCluster(lowestUnread);
    if (k < 0) {
      // Not all of it fits now: give back what it took (the sweep will pass
      // those clusters again) and wait.
      for (uint32_t c : out) {
        dst_.usedClusters.Clear(c);
        pos_ = std::min(pos_, c);
      }
      out.clear();
      return false;
    }
    out.push_back(static_cast<uint32_t>(k));
  }

  std::vector<uint32_t> units;
  ItemUnits(item, units);
  const bool intoFixedRoot = item.root && !dst_.IsFat32();
  if (item.kind == Kind::FixedRoot) {
    for (uint32_t j = 0; j < out.size(); ++j) {
      if (pass == 0) rootMap_.set(j, out[j]);
      else if (rootMap_.get(j) != out[j]) throw Error(fat_errors::kSecondPass);
    }
  } else if (intoFixedRoot) {
    if (pass == 0)
      for (size_t j = 0; j < units.size(); ++j) map_.set(MapIndex(units[j]), j == 0 ? 1 : 2);
  } else {
    // Only a root can need more clusters than its old chain (a label entry
    // it had no room for): those follow the chain's last cluster.
    if (units.size() < out.size() && !item.root) throw Error(fat_errors::kInvalidDirChain);
    for (size_t j = 0; j < out.size(); ++j) {
      if (j >= units.size()) {
        if (pass == 0) rootExtra_.push_back(out[j]);
        else if (rootExtra_[j - units.size()] != out[j]) throw Error(fat_errors::kSecondPass);
        continue;
      }
      const uint32_t index = MapIndex(units[j]);
      if (pass == 0) map_.set(index, out[j] + 3);
      else if (map_.get(index) != out[j] + 3) throw Error(fat_errors::kSecondPass);
    }
    if (item.root && out.size() > units.size()) rootChainLast_ = out[units.size() - 1];
  }
  if (item.root && dst_.IsFat32() && !out.empty()) {
    if (pass == 0 && rootPlaced_) throw Error(fat_errors::kTooManyRootBlocks);
    rootPlaced_ = true;
    dst_.rootCluster = static_cast<int32_t>(out[0]);
  }
  return true;
}

// A dry run of Move. It has to finish first because a directory may be written before the files it
// names have been placed, and its entries need their final cluster numbers. It also counts the
// clusters to write for the progress total.
void FATCopyBatches::Plan() {
  initialUnread_ = src_.copySplitBits;
  Reset();
  std::vector<Item> batch, next;
  std::vector<uint32_t> clusters;
  for (;;) {
    uint32_t usedSlots = 0;
    for (const Item& item : batch) usedSlots += item.clusters;
    bool added = false;
    GetBlocks(batch, usedSlots, added);
    if (batch.empty()) break;
    const uint64_t lowest = LowestUnread();
    bool placed = false;
    next.clear();
    for (const Item& item : batch) {
      if (PlaceItem(item, 0, lowest, clusters)) {
        placed = true;
        toWrite_ += item.clusters;
      } else {
        next.push_back(item);
      }
    }
    // Nothing placed and nothing new taken would repeat forever; the error comes before Move has
    // written anything.
    if (!placed && !added) throw Error(ErrNotEnoughMemory);
    batch.swap(next);
  }
  if (dst_.IsFat32() && !rootPlaced_) throw Error(fat_errors::kNoRootBlock);
}

void FATCopyBatches::ReadChain(uint32_t head, std::vector<uint8_t>& raw) {
  const uint32_t spc = src_.sectorsPerBlock;
  const uint32_t clusters = src_.ChainLength(head, fat_errors::kCycleInFat);
  if (clusters > 0x7FFFFF / spc) throw Error(ErrNotEnoughMemory);
  raw.assign(size_t{clusters} * spc * 512, 0);
  RunTransfer reads(src_, false);
  size_t k = 0;
  for (int32_t at = static_cast<int32_t>(head); at >= 0; at = src_.LinkOf(at), ++k)
    reads.Add(src_.firstDataSector + src_.ClusterOf(at) * spc, spc, raw.data() + k * spc * 512);
  reads.Flush();
}

// Fills the item's slots with its final content. Directories and roots go through the map here, so
// they enter the buffer with destination cluster numbers. An item without slots is the root bound
// for a fixed root area and is written at once.
void FATCopyBatches::ReadItem(const Item& item, uint8_t* slot) {
  const size_t bytes = size_t{item.clusters} * slotBytes_;
  const uint32_t entries = static_cast<uint32_t>(bytes / 32);
  if (item.kind == Kind::FixedRoot) {
    if (item.clusters) {
      src_.ReadSpecialRoot(slot, entries, &map_);
    } else {
      std::vector<uint8_t> root(size_t{dst_.rootDirSectors} * 512);
      src_.ReadSpecialRoot(root.data(), dst_.rootDirSectors * 16, &map_);
      dst_.WriteSpecialRoot(root.data(), dst_.rootDirSectors * 16);
    }
    return;
  }
  if (item.kind == Kind::Directory) {
    std::vector<uint8_t> raw;
    ReadChain(item.first, raw);
    const uint32_t rawEntries = static_cast<uint32_t>(raw.size() / 32);
    if (item.clusters) {
      src_.CopyDirectory(raw.data(), rawEntries, slot, entries, &map_, item.root);
    } else {
      std::vector<uint8_t> root(size_t{dst_.rootDirSectors} * 512);
      src_.CopyDirectory(raw.data(), rawEntries, root.data(), dst_.rootDirSectors * 16, &map_, true);
      dst_.WriteSpecialRoot(root.data(), dst_.rootDirSectors * 16);
    }
    return;
  }
  // File data: only the sectors a file uses are read; the rest of the slot is zero.
  std::memset(slot, 0, bytes);
  const uint32_t spc = src_.sectorsPerBlock;
  RunTransfer reads(src_, false);
  if (merging_) {
    int32_t at = static_cast<int32_t>(item.first);
    for (uint32_t j = 0; j < src_.mergeFactor && at >= 0; ++j, at = src_.LinkOf(at))
      reads.Add(src_.firstDataSector + src_.ClusterOf(at) * spc, src_.UsedSectorsOf(at), slot + size_t{j} * spc * 512);
  } else {
    const uint32_t internal = item.first / src_.splitFactor, piece = item.first % src_.splitFactor;
    const uint32_t from = piece * unitSectors_;
    const uint32_t used = src_.UsedSectorsOf(internal);
    // The last piece can be partly used: with 2-sector units and 5 used sectors, piece 2 starts at
    // 4 and reads min(6, 5) - 4 = 1.
    const uint32_t count = std::min(from + unitSectors_, used) - from;
    reads.Add(src_.firstDataSector + src_.ClusterOf(internal) * spc + from, count, slot);
  }
  reads.Flush();
}

// Each round compacts what is waiting, reads the new items, places what it can and writes it. The
// calls match Plan's in order, since both the batch contents and the placement depend on it.
void FATCopyBatches::Move() {
  Reset();
  std::vector<Item> batch, next;
  std::vector<uint32_t> clusters;
  std::vector<uint8_t> buffer;
  for (;;) {
    // What waits from the last batch moves to the front of the buffer.
    uint32_t usedSlots = 0;
    // Slots ascend within the batch, so a waiting item moves down or stays and cannot overwrite a
    // later one.
    for (Item& item : batch) {
      if (item.slot != usedSlots)
        std::memmove(buffer.data() + size_t{usedSlots} * slotBytes_, buffer.data() + size_t{item.slot} * slotBytes_,
                     size_t{item.clusters} * slotBytes_);
      item.slot = usedSlots;
      usedSlots += item.clusters;
    }
    // Items before this index are already in the buffer and must not be read again: their source
    // may have been overwritten.
    const size_t carried = batch.size();
    bool added = false;
    GetBlocks(batch, usedSlots, added);
    if (batch.empty()) break;
    if (buffer.size() < size_t{usedSlots} * slotBytes_) buffer.resize(size_t{usedSlots} * slotBytes_);
    dst_.progress(dst_.sectorsWritten, dst_.progressTotal);

    // Read everything new before anything is written over it.
    for (size_t n = carried; n < batch.size(); ++n)
      ReadItem(batch[n], buffer.data() + size_t{batch[n].slot} * slotBytes_);

    const uint64_t lowest = LowestUnread();
    bool placed = false;
    next.clear();
    RunTransfer writes(dst_, true);
    for (const Item& item : batch) {
      if (!PlaceItem(item, 1, lowest, clusters)) {
        next.push_back(item);
        continue;
      }
      placed = true;
      for (uint32_t j = 0; j < clusters.size(); ++j)
        writes.Add(dst_.firstDataSector + clusters[j] * dst_.sectorsPerBlock, dst_.sectorsPerBlock,
                   buffer.data() + size_t{item.slot + j} * slotBytes_);
    }
    // Pending writes point into the buffer, which the next round shifts and may reallocate.
    writes.Flush();
    if (!placed && !added) throw Error(fat_errors::kSecondPass);
    batch.swap(next);
  }
}

// Needs the destination's final usedClusters and rank, because links are stored by internal
// number. If a unit maps to 13 and the next one to 20, cluster 10 gets InternalOf(17) + 3.
void FATCopyBatches::BuildDestinationLinks() {
  dst_.nextLink.Resize(dst_.usedCount ? dst_.usedCount : 1, dst_.usedCount + 2);
  auto link = [&](uint32_t cluster, uint32_t value) { dst_.nextLink.set(dst_.InternalOf(cluster), value); };
  for (uint32_t k = 0; k < dst_.blockCount; ++k)
    if (bad_.Test(k)) link(k, 1);
  for (uint32_t j = 0; j < rootMapCount_; ++j)
    link(rootMap_.get(j), j + 1 < rootMapCount_ ? dst_.InternalOf(rootMap_.get(j + 1)) + 3 : 2);
  // Every placed group links to the group that follows it in its source chain.
  const uint32_t units = merging_ ? src_.usedCount : src_.usedCount * src_.splitFactor;
  for (uint32_t unit = 0; unit < units; ++unit) {
    if (merging_ && !src_.groupStart.Test(unit)) continue;
    const uint32_t value = map_.get(MapIndex(unit));
    if (value < 3) continue;
    const int64_t following = src_.GetNextBlock(unit);
    // A directory that shrank leaves its later units unmapped, so the last placed one gets 2, the
    // end of chain.
    uint32_t target = following >= 0 ? map_.get(MapIndex(static_cast<uint32_t>(following))) : 0;
    link(value - 3, target >= 3 ? dst_.InternalOf(target - 3) + 3 : 2);
  }
  // This comes after the loop above, which closed the root chain at rootChainLast_; that end is
  // now replaced.
  if (!rootExtra_.empty()) {
    link(rootChainLast_, dst_.InternalOf(rootExtra_[0]) + 3);
    for (size_t j = 0; j < rootExtra_.size(); ++j)
      link(rootExtra_[j], j + 1 < rootExtra_.size() ? dst_.InternalOf(rootExtra_[j + 1]) + 3 : 2);
  }
  // A used cluster without a link would be written as bad: the plan and the
  // used clusters disagree.
  for (uint32_t i = 0; i < dst_.usedCount; ++i)
    if (dst_.nextLink.get(i) == 0) throw Error(fat_errors::kUsedCountWrong);
}

// Translates the boot sector address to the new layout, or returns 0 when it cannot be followed,
// as when it is not at a cluster start or lies inside a merged group. A map value of 13 with 4
// sectors per cluster gives 10 * 4 = 40 sectors past the new data start.
uint32_t FATCopyBatches::RelocateBootSectorAddress() const {
  const uint32_t address = src_.bootSectorAddress;
  if (address == 0) return 0;
  if (address == src_.startSector) return dst_.startSector;
  const uint64_t area = uint64_t{src_.startSector} + src_.firstDataSector;
  if (address < area) return 0;
  const uint64_t rel = address - area;
  const uint32_t spc = src_.sectorsPerBlock;
  if (rel % spc != 0 || rel / spc >= src_.blockCount || !src_.usedClusters.Test(static_cast<uint32_t>(rel / spc)))
    return 0;
  const uint32_t i = src_.InternalOf(static_cast<uint32_t>(rel / spc));
  if (merging_ && !src_.groupStart.Test(i)) return 0;
  const uint32_t value = map_.get(MapIndex(merging_ ? i : i * src_.splitFactor));
  if (value < 3) return 0;
  return dst_.startSector + dst_.firstDataSector + (value - 3) * dst_.sectorsPerBlock;
}

}  // namespace volcore
