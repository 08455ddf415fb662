// fat_copy_batches.h --- the resize copy's batches: which source data moves when, and where it lands
//
// Notes: the copy runs twice over one sequence of batches. Pass 0 only plans:
// it places every copy group on a destination cluster (the block map), so
// that directories can be rewritten with final cluster numbers. Pass 1 runs
// the same batches again, reads each batch's source data, then writes what
// was placed. On the source's own device a destination cluster is taken only
// when no unread source data lies under it, so nothing is overwritten before
// it was read; whatever the plan cannot fit fails in pass 0, before the disk
// is touched.
#pragma once

#include <cstdint>
#include <vector>

#include "fat/fat_processor.h"
#include "library/bitmap.h"

namespace volcore {

class FATCopyBatches {
 public:
  // `destination` has its new layout computed and InitNewLayout done;
  // `source` is fully checked and prepared (PrepareClusterRatio).
  FATCopyBatches(FATProcessor& destination, FATProcessor& source);

  // Marks destination clusters over source bad clusters (bad) and over
  // source units that can stay in place (exact, mapped at once); decides
  // whether the copy can avoid every sector of the source.
  void Classify();
  // Pass 0: fills the block map (and the root map). Throws before anything
  // is written when the data cannot be placed.
  void Plan();
  // Pass 1: moves the data.
  void Move();
  // The destination's nextLink from the block map (after Move).
  void BuildDestinationLinks();
  // The destination's boot-manager sector for the source's.
  uint32_t RelocateBootSectorAddress() const;
  // Destination clusters pass 1 writes (known after Plan).
  uint32_t ClustersToWrite() const { return toWrite_; }

 private:
  enum class Kind : uint8_t { FixedRoot, Directory, Data };
  struct Item {
    Kind kind;
    bool root;          // the source's root directory
    uint32_t first;     // Directory: internal index of the chain head; Data: unit (group start when merging)
    uint32_t clusters;  // destination clusters it fills (0: into the destination's fixed root)
    uint32_t slot;      // first buffer slot (pass 1)
  };

  void Reset();
  // Appends the next items in source order while buffer slots are free.
  void GetBlocks(std::vector<Item>& batch, uint32_t& usedSlots, bool& added);
  bool PlaceItem(const Item& item, int pass, uint64_t lowestUnread, std::vector<uint32_t>& out);
  // The next destination cluster that may be written now; -1: wait for a later batch.
  int64_t NextCluster(uint64_t lowestUnread);
  bool Clear(uint32_t cluster) const;
  uint64_t ClusterSector(uint32_t cluster) const;
  uint64_t LowestUnread();
  // Units (in GetNextBlock numbering) an item fills, in chain order.
  void ItemUnits(const Item& item, std::vector<uint32_t>& units) const;
  uint32_t MapIndex(uint32_t unit) const;
  uint32_t DirectoryClusters(uint32_t head, bool root) const;
  bool HasUnread(uint32_t internal) const;
  void ClearUnread(uint32_t internal);
  void ReadItem(const Item& item, uint8_t* slot);
  void ReadChain(uint32_t head, std::vector<uint8_t>& raw);

  FATProcessor& dst_;
  FATProcessor& src_;
  const bool sameDevice_;
  const bool merging_;
  const bool fixedSourceRoot_;
  bool separate_ = true;
  uint32_t unitSectors_;
  uint32_t slotBytes_;
  uint32_t capacity_;          // buffer slots of one batch
  Bitmap classified_;          // destination clusters taken before placement (bad, exact)
  Bitmap bad_;                 // destination clusters over source bad clusters
  Bitmap initialUnread_;       // source units to read, after the exact ones were taken out
  FATProcessor::BlockArray map_;
  FATProcessor::BlockArray rootMap_;
  uint32_t rootMapCount_ = 0;
  bool rootPlaced_ = false;
  std::vector<uint32_t> rootExtra_;  // root clusters beyond the source root's chain
  uint32_t rootChainLast_ = 0;       // the cluster they follow
  uint32_t toWrite_ = 0;
  // Running state of one pass.
  uint32_t pos_ = 0;
  bool wrapped_ = false;
  uint32_t cursor_ = 0;
  uint32_t lowScan_ = 0;
  bool rootPending_ = false;
};

}  // namespace volcore
