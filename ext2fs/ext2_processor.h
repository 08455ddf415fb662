// ext2_processor.h --- volcore::Ext2fsProcessor (kind 3) and Ext3fsProcessor
// (kind 2, the journalled variant)
//
// Both share every operation; the kind decides which journal Open accepts.
// Open validates the superblock, Check walks descriptors, bitmaps, inodes and
// directories without repairing anything and leaves the used-block and
// used-inode maps behind; imaging stores the blocks the on-disk bitmaps mark
// used, and a restore fix-up rewrites the superblock copies imaging left out.
// CalculateParameters lays out a new or resized volume (ext2_layout.cpp),
// Format writes an empty one (ext2_format.cpp), and CopyFrom writes a copy of
// another volume into the new layout, renumbering blocks and inodes
// (ext2_copy.cpp, with the maps of ext2_remap.cpp and the batch writers of
// ext2_copy_batches.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "generic/fs.h"
#include "generic/linux_record.h"
#include "library/bitmap.h"
#include "library/bitmap_rank_index.h"
#include "library/number_array.h"

namespace volcore {

namespace ext2 {
struct ResizeCopyState;
}  // namespace ext2

inline constexpr ErrorEntry ErrExt2BadInodeNumber{
    1, "Internal error: invalid number of inode to be processed in ext2fs\\fs_ext2"};

class Ext2fsProcessor : public FSProcessor {
 public:
  Ext2fsProcessor();
  ~Ext2fsProcessor() override;

  uint8_t GetType() const override { return kFsExt2; }
  void Open() override;
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override;
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override;
  void CopyFrom(FSProcessor& source) override;
  void Format() override;
  void CopyUsedSectors(FSProcessor& output) override;
  void FinishRestore(const FormatParameters& params) override;
  void SavePartitionInfo(PartitionInformation& out) override;
  void LoadPartitionInfo(const PartitionInformation& in) override;
  void SetVolumeLabel(const FormatParameters& params) override;

  // Reads the descriptor table from the blocks after the primary superblock.
  void ReadGroupDescriptors();
  // Groups 0, 1 and powers of 3, 5 and 7 with sparse superblocks; all without.
  bool GroupHasSuperblockCopy(uint32_t group) const;
  uint32_t CountSuperblockCopies() const;

  uint32_t BlockBytes() const { return sectorsPerBlock * sectorSize; }
  uint32_t GroupStart(uint32_t group) const { return firstDataBlock + group * blocksPerGroup; }
  uint32_t GroupEnd(uint32_t group) const;
  uint32_t BlockBitmapOf(uint32_t group) const;
  uint32_t InodeBitmapOf(uint32_t group) const;
  uint32_t InodeTableOf(uint32_t group) const;
  // Either block map: metadata, data, indirect or directory block.
  bool BlockInUse(uint32_t block) const;

  // ---- Layout and format (ext2_layout.cpp, ext2_format.cpp) ----

  // Fits inode tables into the current groupCount and blockCount, lowering
  // both when the last group cannot hold its metadata; sets inodeTableBlocks,
  // descriptorBlocks and the spare blocks (freeBlocks). False when nothing
  // fits (groupCount and blockCount as they were).
  bool DoCalculateParameters(const FormatParameters& params, uint32_t bytesPerInode);
  // The superblock fields and a new descriptor image from the layout.
  void BuildSuperblock();
  // One group's block-bitmap block of a new layout: metadata and positions
  // past the volume set, the rest clear.
  void InitGroupBlockBitmap(uint32_t group, uint8_t* image) const;
  // Fills a 128-byte journal inode from journalBlockList.
  void InitJournalInode(uint8_t* inode);
  // Copies the journal inode's pointers and size into the superblock image.
  void BackUpJournalInode(const uint8_t* inode);
  // Writes the journal when journalBlockList exists, then the superblock and
  // descriptor copies; checks the written-sector count against progressTotal.
  void CreateJournal();
  // n data blocks plus the indirect blocks that address them.
  uint32_t CountBlocksWithIndirect(uint32_t n) const;
  // Inode-table index of a block (group x inodeTableBlocks + offset in the
  // table); all ones when the block is in no inode table.
  uint32_t InodeTableIndex(uint32_t block) const;
  // At or after the end of its group's inode table, inside the volume.
  bool IsDataZoneBlock(uint32_t block) const;
  // Block number of inode-table index k.
  uint32_t InodeTableBlock(uint32_t k) const {
    return InodeTableOf(k / inodeTableBlocks) + k % inodeTableBlocks;
  }

  // ---- Copy with resize (ext2_copy.cpp, ext2_remap.cpp, ext2_copy_batches.cpp) ----

  // Steps of CopyFrom before its first write: the journal conversion, the
  // destination's superblock and descriptor images, the source's maps without
  // metadata, the planning state on the source and a new journal's blocks.
  void PlanCopy(Ext2fsProcessor& source);
  // Maps of the copy, called on the source (the destination is copyTarget).
  uint32_t RemapBlock(uint32_t block) const;
  uint32_t InodeSrc2Int(uint32_t index) const;
  uint32_t InodeInt2Src(uint32_t slot) const;
  uint32_t RemapInode(uint32_t index) const;
  bool DestInodeIsUsed(uint32_t index) const;
  bool DestBlockIsUsed(uint32_t block) const;
  // Batch writers, called on the source.
  void CopyBlockBatch(uint32_t* list, uint32_t count, uint8_t* buffer);
  void WriteInodeTableBatch(std::vector<uint32_t>& list, uint8_t* buffer, uint32_t m);
  void ReleaseJournalBlocks(uint32_t depth, const uint8_t* pointers, uint32_t count);

  // ---- Volume geometry (Open) ----
  std::vector<uint8_t> superblock;        // 1024 bytes
  std::vector<uint8_t> groupDescriptors;  // descriptorBlocks blocks
  uint32_t reservedInodes = 0;
  uint32_t reservedInodeBlocks = 0;
  uint32_t blocksPerGroup = 0;
  uint32_t inodesPerBlock = 0;
  uint32_t inodesPerGroup = 0;
  uint32_t inodeTableBlocks = 0;
  uint32_t firstDataBlock = 0;
  uint32_t groupCount = 0;
  uint32_t descriptorBlocks = 0;
  uint32_t inodeCount = 0;
  uint32_t freeInodes = 0;
  uint32_t pointersPerBlock = 0;
  uint32_t features = 0;
  int32_t journalInode = -1;  // index of the journal inode; -1 none

  // ---- Scan results (Check) ----
  LinuxScanCounters counters;     // file kinds and journal length
  std::vector<uint8_t> reservedInodeTable;
  NumberArray linkCounters;
  Bitmap usedInodes;
  // Directory-entry type code (1 file ... 7 symbolic link) of every used
  // inode, for a copy that switches entry types on (Check).
  NumberArray entryTypes;
  std::unique_ptr<BitmapRankIndex> usedInodeRank;
  uint32_t usedDataBlocks = 0;
  uint32_t minBlockCount = 0;
  uint32_t journalTotalBlocks = 0;
  uint32_t journalFirstBlock = 0;  // the journal superblock's block; 0 none
  bool hasLargeFile = false;
  Bitmap usedBlocks;     // metadata and file data blocks
  Bitmap rewriteBlocks;  // indirect blocks and directory blocks

  // ---- Layout and copy ----
  uint32_t blockShift = 0;         // position offset of this volume during a copy
  uint32_t minInodeTableBlocks = 0;
  bool inodeRatioGiven = false;
  bool dropFileTypes = false;      // the copy clears directory entries' type bytes
  std::vector<uint32_t> journalBlockList;  // indirect blocks first, then data
  uint32_t journalToCreate = 0;    // new journal blocks the copy's destination needs
  Ext2fsProcessor* copyTarget = nullptr;
  // The planning state of a copy, on its source while CopyFrom runs.
  std::unique_ptr<ext2::ResizeCopyState> resize;
  // The source's first 1024 bytes, which a copy keeps (empty: zeros).
  std::vector<uint8_t> bootBlock;

 private:
  // One inode's block walk.
  struct Walk {
    uint32_t logical = 0;       // logical block of the next pointer
    uint32_t expectedNext = 0;  // logical blocks seen without a hole
    uint32_t allBlocks = 0;     // data and indirect blocks
    uint32_t dataBlocks = 0;
    bool cached = false;
    uint8_t kind = 0;           // 1 regular file, 2 directory, 7 symbolic link, 0 other
    uint32_t firstData = 0;     // block of logical block 0; 0 none
  };

  void CheckDescriptors();
  void ReadInodeBitmaps();
  void CheckInodeTables(bool cached);
  void CheckInode(uint32_t index, const uint8_t* inode, bool cached);
  void CheckInodeBlocks(const uint8_t* inode, Walk& walk);
  void CheckBlockList(uint32_t depth, const uint8_t* pointers, uint32_t count, Walk& walk);
  void ParseDirectoryBlock(const uint8_t* block, bool first);
  void CheckLinkCounts();
  void ComputeMinimumBlocks();
  void CheckBlockBitmaps();
  void CheckJournalSuperblock();
  // The volume's superblock image back at byte 1024.
  void WriteSuperblock();

  std::vector<uint8_t> walkBuffers[3];  // one indirect block per depth
  std::vector<uint8_t> directoryBlock;
};

class Ext3fsProcessor : public Ext2fsProcessor {
 public:
  uint8_t GetType() const override { return kFsExt3; }
};

FSProcessor* CreateExt2fsProcessor();
FSProcessor* CreateExt3fsProcessor();

}  // namespace volcore
