// reiserfs_processor.h --- volcore::ReiserFSProcessor, ReiserFS 3.5 and 3.6 volumes
//
// Blocks of 4 KiB or more that divide 65536, the superblock at byte 65536 and
// the standard journal right after the first bitmap. The processor opens and
// validates a volume, checks it by a walk of the whole tree (the used-block
// map it builds drives imaging, the layout and the copy), images its used
// blocks, formats, and copies into another size with every tree pointer
// rewritten. The work is split over reiserfs_open.cpp, reiserfs_check.cpp,
// reiserfs_walk.cpp, reiserfs_image.cpp, reiserfs_layout.cpp,
// reiserfs_format.cpp and reiserfs_copy.cpp.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "generic/fs.h"
#include "generic/linux_record.h"
#include "library/bitmap.h"
#include "library/bitmap_rank_index.h"

namespace volcore {

// A tree key in the one order of both key formats: directory, object,
// offset, type.
struct ReiserKey {
  uint32_t directory = 0;
  uint32_t object = 0;
  uint64_t offset = 0;
  uint32_t type = 0;
  auto operator<=>(const ReiserKey&) const = default;
};

// What a parent says of a child node not yet read: its level and the keys
// between which all of its keys lie (left inclusive, right exclusive).
struct ReiserNodeBounds {
  uint16_t level = 0;  // 0: any (the root)
  bool hasRight = false;
  ReiserKey left, right;
};

class ReiserFSProcessor : public FSProcessor {
 public:
  ReiserFSProcessor();
  ~ReiserFSProcessor() override;

  uint8_t GetType() const override { return kFsReiser; }
  void Open() override;
  void Check(bool verifyOnly, bool fromImage, const PartitionInformation* cached) override;
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override;
  void CopyFrom(FSProcessor& source) override;
  void Format() override;
  void CopyUsedSectors(FSProcessor& output) override;
  // A sector-for-sector restore needs no fix-up.
  void FinishRestore(const FormatParameters&) override {}
  void SavePartitionInfo(PartitionInformation& out) override;
  void LoadPartitionInfo(const PartitionInformation& in) override;

  // ---- Check (reiserfs_check.cpp, reiserfs_walk.cpp) ----

  // Throws "Journal contains unfinished transactions" when replay would
  // still apply a transaction.
  void CheckReiserJournal();
  // Builds usedBlocks from the on-disk bitmaps and walks the tree from the
  // root; on success the processor is checked.
  void BuildReiserBlockBitmap();
  // Examines one node in memory. Check mode marks what it references and
  // counts files, answering whether it holds a block pointer; remap mode
  // rewrites every pointer through RemapBlock of copyTarget's source (this).
  // Both apply the node's own structural tests; given what its parent says
  // of it (`expected`), check mode also holds the node to that and records
  // the same for each child in childBounds.
  bool WalkReiserNode(uint8_t* node, bool remap, const ReiserNodeBounds* expected = nullptr);

  // ---- Layout (reiserfs_layout.cpp) ----

  // Used blocks other than bitmap blocks, from blockCount and freeBlocks.
  uint32_t ReiserUsedBlocks() const;

  // ---- Copy (reiserfs_copy.cpp); called on the source ----

  uint32_t RemapBlock(uint32_t block) const;
  bool BlockIsCopied(uint32_t block) const;
  // Writes the destination's sizes and root into a superblock image.
  void UpdateReiserSuperblock(uint8_t* image) const;
  void ReadAndRelocateNodes(uint32_t* list, uint32_t count, uint8_t* buffer);
  void RelocateBatch(uint32_t* list, uint32_t count, uint8_t* buffer);

  // The six file counters, the journal length and the smallest size as the
  // record keeps them; TakeCounters reads them (not the journal) back.
  LinuxScanCounters Counters() const;
  void TakeCounters(const PartitionInformation& record);

  // ---- Geometry helpers ----

  uint32_t BlockSize() const { return sectorsPerBlock * sectorSize; }
  uint32_t BitsPerBitmap() const { return BlockSize() * 8; }
  uint32_t BitmapCount() const { return (blockCount - 1) / BitsPerBitmap() + 1; }
  // Block that holds the bitmap of the group starting at `base`.
  uint32_t BitmapBlockOf(uint32_t base) const { return base == 0 ? sbBlock + 1 : base; }
  // Rank of a block among the used data blocks, and its inverse (blockCount: none).
  uint32_t Rank(uint32_t block) const;
  uint32_t Select(uint32_t rank) const;
  // Block reads and writes of whole block lists in runs.
  void ReadBlocks(const uint32_t* blocks, uint32_t count, void* buffer);
  void WriteBlocks(const uint32_t* blocks, uint32_t count, const void* buffer);

  // ---- Fields ----
  uint32_t sbBlock = 0;
  uint32_t firstAfterJournal = 0;
  uint32_t rootBlock = 0;
  Bitmap usedBlocks;
  std::unique_ptr<BitmapRankIndex> usedBlockRank;
  Bitmap nodeBits;     // by rank: tree nodes that hold block pointers
  Bitmap visitedBits;  // by rank: reached by the walk; emptied after a check
  uint32_t pendingNodes = 0;
  std::unordered_map<uint32_t, ReiserNodeBounds> childBounds;  // by block, for nodes not yet read
  ReiserFSProcessor* copyTarget = nullptr;
  uint32_t journalSize = 0;
  LinuxScanCounters counters;  // file kinds; journal and minimum size are filled on save
  // Relocation window of a resize on one device (all 0 when there is none).
  uint32_t windowStart = 0;
  uint32_t windowEnd = 0;
  uint32_t windowStartIndex = 0;
  uint32_t windowEndIndex = 0;
  uint32_t windowStartRank = 0;
  uint32_t windowHoles = 0;
  uint32_t movedOutCount = 0;
  uint32_t firstWindowBitmap = 0;
  uint32_t endOfUsed = 0;
  bool checked = false;

 private:
  [[noreturn]] void ProbeOldSuperblock();
  // Copy paths (on the destination, with the source).
  void CopyInPlace(ReiserFSProcessor& source);
  void CopyGeneral(ReiserFSProcessor& source);
  // Destination block of the n-th moved source block (called on the source).
  uint32_t DestBlockOfRank(uint32_t n) const;
  uint32_t NthWindowHole(uint32_t n) const;
  uint32_t DataIndexToBlock(uint32_t n) const;
};

FSProcessor* CreateReiserFSProcessor();

}  // namespace volcore
