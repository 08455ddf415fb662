// ext2_processor.h --- volcore::Ext2fsProcessor (kind 3) and Ext3fsProcessor
// (kind 2, the journalled variant)
//
// Both share every operation; the kind decides which journal Open accepts.
// Open validates the superblock, Check walks descriptors, bitmaps, inodes and
// directories without repairing anything and leaves the used-block and
// used-inode maps behind; imaging stores the blocks the on-disk bitmaps mark
// used, and a restore fix-up rewrites the superblock copies imaging left out.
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

inline constexpr ErrorEntry ErrExt2BadInodeNumber{
    1, "Internal error: invalid number of inode to be processed in ext2fs\\fs_ext2"};

class Ext2fsProcessor : public FSProcessor {
 public:
  Ext2fsProcessor();
  ~Ext2fsProcessor() override;

  uint8_t GetType() const override { return kFsExt2; }
  void Open() override;
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override;
  // Layout, format and the copy with resize are not built yet: they answer
  // "Format impossible" / "Resize impossible" before anything is written.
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
  std::unique_ptr<BitmapRankIndex> usedInodeRank;
  uint32_t usedDataBlocks = 0;
  uint32_t minBlockCount = 0;
  uint32_t journalTotalBlocks = 0;
  uint32_t journalFirstBlock = 0;  // the journal superblock's block; 0 none
  bool hasLargeFile = false;
  Bitmap usedBlocks;     // metadata and file data blocks
  Bitmap rewriteBlocks;  // indirect blocks and directory blocks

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
