// ext2_processor.cpp --- the ext2/ext3 processor object, its descriptors and
// superblock copies, and the partition record
#include "ext2fs/ext2_processor.h"

#include <algorithm>
#include <new>

#include "ext2fs/ext2_ondisk.h"
#include "ext2fs/ext2_resize.h"
#include "library/endian.h"

namespace volcore {

using namespace ext2;

// Construction and destruction are defined here because the header only forward-declares the type
// `resize` owns, and its unique_ptr needs the complete type to delete it.
Ext2fsProcessor::Ext2fsProcessor() = default;
Ext2fsProcessor::~Ext2fsProcessor() = default;

// A failed allocation yields null instead of throwing, so callers must test the result.
FSProcessor* CreateExt2fsProcessor() { return new (std::nothrow) Ext2fsProcessor; }
FSProcessor* CreateExt3fsProcessor() { return new (std::nothrow) Ext3fsProcessor; }

uint32_t Ext2fsProcessor::GroupEnd(uint32_t group) const {
  // The end is exclusive and clipped for a short last group; the 64-bit sum cannot wrap before the
  // clip.
  return static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{GroupStart(group)} + blocksPerGroup, blockCount));
}

uint32_t Ext2fsProcessor::BlockBitmapOf(uint32_t group) const {
  // Needs the descriptor image loaded and group below groupCount, as nothing here checks the
  // index.
  return le::get32(&groupDescriptors[size_t{group} * kDescriptorBytes + gd::kBlockBitmap]);
}

uint32_t Ext2fsProcessor::InodeBitmapOf(uint32_t group) const {
  return le::get32(&groupDescriptors[size_t{group} * kDescriptorBytes + gd::kInodeBitmap]);
}

uint32_t Ext2fsProcessor::InodeTableOf(uint32_t group) const {
  return le::get32(&groupDescriptors[size_t{group} * kDescriptorBytes + gd::kInodeTable]);
}

bool Ext2fsProcessor::BlockInUse(uint32_t block) const {
  // Blocks past a map's end, or any block while the maps are empty, count as unused.
  return (block < usedBlocks.Count() && usedBlocks.Test(block)) ||
         (block < rewriteBlocks.Count() && rewriteBlocks.Test(block));
}

void Ext2fsProcessor::ReadGroupDescriptors() {
  groupDescriptors.assign(size_t{descriptorBlocks} * BlockBytes(), 0);
  // With 1 KiB blocks the table starts at block 2; with larger ones block 0 holds the superblock,
  // so it starts at block 1.
  ReadSectors((firstDataBlock + 1) * sectorsPerBlock, descriptorBlocks * sectorsPerBlock,
              groupDescriptors.data());
}

bool Ext2fsProcessor::GroupHasSuperblockCopy(uint32_t group) const {
  // Group 0 must leave here: dividing zero in the loop below would never end.
  if (!(features & kFeatureSparse) || group <= 1) return true;
  for (uint32_t base : {3u, 5u, 7u}) {
    uint32_t g = group;
    while (g % base == 0) g /= base;
    // Only a pure power reduces to 1: 27 does by 3, while 45 stops at 5, 9 and 45.
    if (g == 1) return true;
  }
  return false;
}

uint32_t Ext2fsProcessor::CountSuperblockCopies() const {
  if (!(features & kFeatureSparse) || groupCount <= 2) return groupCount;
  uint32_t copies = 2;
  // Must agree with GroupHasSuperblockCopy. For 30 sparse groups: 0, 1, 3, 9, 27, 5, 25 and 7, so
  // 8 copies. The 64-bit power cannot wrap below groupCount.
  for (uint64_t base : {3u, 5u, 7u})
    for (uint64_t power = base; power < groupCount; power *= base) ++copies;
  return copies;
}

void Ext2fsProcessor::SavePartitionInfo(PartitionInformation& out) {
  FSProcessor::SavePartitionInfo(out);
  out.flags |= features & (kFeatureSparse | kFeatureFileType | kFeatureLargeFile);
  out.module48 = kInodeBytes;
  out.module56 = inodeCount;
  // Bytes per inode; the block size cancels out. 8192 blocks with 256 table blocks give 4096.
  out.module80 = inodeTableBlocks ? blocksPerGroup * kInodeBytes / inodeTableBlocks : 0;
  out.module64 = freeInodes;
  LinuxScanCounters saved = counters;
  saved.minimumSectors = minBlockCount * sectorsPerBlock;
  saved.Save(out);
  out.module224[0] = usedDataBlocks;
  out.module224[1] = journalTotalBlocks;
  out.module224[2] = hasLargeFile ? 1 : 0;
}

void Ext2fsProcessor::LoadPartitionInfo(const PartitionInformation& in) {
  FSProcessor::LoadPartitionInfo(in);
  // The block sizes Open accepts; a record from a damaged archive may say anything.
  const uint64_t blockBytes = uint64_t{sectorsPerBlock} * sectorSize;
  // Also keeps the divisors inodesPerBlock and sectorsPerBlock below from being zero.
  if (blockBytes != 1024 && blockBytes != 2048 && blockBytes != 4096) throw Error(ErrBadPartitionInfo);
  features = in.flags & (kFeatureSparse | kFeatureFileType | kFeatureLargeFile);
  inodeCount = in.module56;
  freeInodes = in.module64;
  counters.Load(in);
  usedDataBlocks = in.module224[0];
  journalTotalBlocks = in.module224[1];
  hasLargeFile = (in.module224[2] & 0xFF) != 0;
  pointersPerBlock = BlockBytes() / 4;
  inodesPerBlock = BlockBytes() / kInodeBytes;
  // The record keeps no reserved-inode count: the standard one.
  reservedInodes = 10;
  reservedInodeBlocks = (reservedInodes - 1) / inodesPerBlock + 1;
  minBlockCount = counters.minimumSectors / sectorsPerBlock;
  // Only the ratio survives: blocksPerGroup x 128 / inodeTableBlocks gives
  // back bytesPerInode for the layout calculation and a later save.
  inodeTableBlocks = 128;
  // This is now a ratio, not a group size, so group positions cannot be computed from it.
  blocksPerGroup = in.module80;
}

}  // namespace volcore
