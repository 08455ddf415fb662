// ext2_layout.cpp --- the layout of a new or resized ext2/ext3 volume and its
// superblock and descriptor images
//
// Notes: the calculation first fixes the block size and what the data needs
// (from the source, or the root, "lost+found" and a journal), then fits the
// inode tables into the groups, trimming the tables or dropping the last group
// until the metadata and the data fit. An inode table never exceeds 1024
// blocks (8 x block bytes inodes per group, the most a volume may declare):
// many inodes on few groups keep more groups or make the layout impossible,
// never a volume the checker refuses.
#include <algorithm>
#include <cstring>

#include "ext2fs/ext2_errors.h"
#include "ext2fs/ext2_ondisk.h"
#include "ext2fs/ext2_processor.h"
#include "library/endian.h"

namespace volcore {

using namespace ext2;
namespace errs = ext2_errors;

namespace {

// Inode-table blocks per group at 8 x block bytes inodes of 128 bytes.
constexpr uint32_t kMaxInodeTableBlocks = 1024;
constexpr uint32_t kAutoSmallVolumeSectorsBytes = 0x20000000;  // 512 MiB
constexpr uint32_t kTinyVolumeBytes = 0x300000;                 // 3 MiB

}  // namespace

// Each step counts the blocks needed to point at the level below, less the one the inode reaches
// by itself. For n 1024 and p 256, c1 = 1011 / 256 + 1 = 4 and c2 = 2 / 256 + 1 = 1, so the result
// is 1029. The inode has room for one triple-indirect block, hence the throw.
uint32_t Ext2fsProcessor::CountBlocksWithIndirect(uint32_t n) const {
  const uint32_t p = pointersPerBlock;
  if (n <= kDirectPointers) return n;
  const uint32_t c1 = (n - 13) / p + 1;
  if (c1 <= 1) return n + c1;
  const uint32_t c2 = (c1 - 2) / p + 1;
  if (c2 <= 1) return n + c1 + c2;
  const uint32_t c3 = (c2 - 2) / p + 1;
  if (c3 > 1) throw Error(errs::kTooManyIndirect);
  return n + c1 + c2 + c3;
}

// Numbers the inode-table blocks across the volume: offset 5 in group 2's table, at 100 blocks per
// table, gives 205. A block outside the tables or the volume gives ~0u.
uint32_t Ext2fsProcessor::InodeTableIndex(uint32_t block) const {
  if (block < firstDataBlock || block >= blockCount) return ~0u;
  const uint32_t g = (block - firstDataBlock) / blocksPerGroup;
  if (g >= groupCount) return ~0u;
  const uint32_t t = InodeTableOf(g);
  if (block < t || block - t >= inodeTableBlocks) return ~0u;
  return g * inodeTableBlocks + (block - t);
}

// Relies on the order within a group: superblock copy, descriptors, bitmaps, table, then data.
// Whatever follows the table counts as data zone, free or not.
bool Ext2fsProcessor::IsDataZoneBlock(uint32_t block) const {
  if (block < firstDataBlock || block >= blockCount) return false;
  const uint32_t g = (block - firstDataBlock) / blocksPerGroup;
  if (g >= groupCount) return false;
  return block >= InodeTableOf(g) + inodeTableBlocks;
}

// The steps depend on each other in order: the block size fixes inodes and pointers per block,
// these fix what the data needs, and that decides how the groups are fitted by
// DoCalculateParameters. A null sourceBase means a new volume. For overlapping volumes on one
// device it may also move startSector, so callers must read the start again afterwards.
void Ext2fsProcessor::CalculateParameters(const FormatParameters& params, FSProcessor* sourceBase) {
  // 1. Only ext2 and ext3 resize into each other.
  Ext2fsProcessor* source = nullptr;
  if (sourceBase) {
    // Has to come before the static_cast, which performs no check of its own.
    if (sourceBase->GetType() != kFsExt2 && sourceBase->GetType() != kFsExt3)
      throw Error(ErrResizeImpossible);
    source = static_cast<Ext2fsProcessor*>(sourceBase);
  }
  const ErrorEntry& impossible = source ? ErrResizeImpossible : ErrFormatImpossible;
  const bool ext3 = GetType() == kFsExt3;

  // 2. Features: the source's (or the defaults), changed where asked.
  features = source ? source->features : (kFeatureSparse | kFeatureFileType);
  hasLargeFile = source && source->hasLargeFile;
  // A bit flips where optionMask asks for it, the wanted value differs from the present one, and
  // it lies within 0xE.
  const uint32_t change = (features ^ params.optionValues) & params.optionMask & 0xE;
  if ((change & kFeatureLargeFile) && (features & kFeatureLargeFile) && hasLargeFile)
    throw Error(impossible);
  features ^= change;
  // Set on the source, because CopyBlockBatch runs there and rewrites the type byte of directory
  // entries, whether the feature was switched on or off.
  if ((change & kFeatureFileType) && source) source->dropFileTypes = true;

  // 3. Block size: a resize keeps the source's.
  if (source) {
    const uint32_t bytes = source->BlockBytes();
    if (bytes % sectorSize) throw Error(ErrResizeImpossible);
    sectorsPerBlock = bytes / sectorSize;
    if (params.clusterSize != 0 && params.clusterSize != sectorsPerBlock) throw Error(ErrResizeImpossible);
  } else if (params.clusterSize != 0) {
    const uint32_t bytes = uint32_t{params.clusterSize} * sectorSize;
    if (bytes != 1024 && bytes != 2048 && bytes != 4096) throw Error(ErrFormatImpossible);
    sectorsPerBlock = params.clusterSize;
  } else {
    uint32_t bytes = 4096;
    // Small or minimal volumes start at 1024 and double until a block holds a whole sector. A
    // sector larger than 4096 bytes fails the check that follows.
    if (params.minimalSize || partitionSectors < kAutoSmallVolumeSectorsBytes / sectorSize) {
      bytes = 1024;
      while (bytes < sectorSize && bytes < 4096) bytes *= 2;
    }
    if (bytes % sectorSize) throw Error(ErrFormatImpossible);
    sectorsPerBlock = bytes / sectorSize;
  }
  const uint32_t blockBytes = BlockBytes();

  // 4. Inode geometry of a new volume.
  inodesPerBlock = blockBytes / kInodeBytes;
  inodeRatioGiven = params.module12 != 0;
  uint32_t ratio = params.module12;

  // 5-6. What the data needs.
  uint64_t fsSectors = partitionSectors;
  const bool sizesOnly = device == nullptr;
  uint32_t usedInodeCount;
  if (source) {
    if (sizesOnly) {
      if (fsSectors < sectorsPerBlock) throw Error(ErrFormatImpossible);
      // With 8 sectors per block, 7 are set aside here, as the real start may later move by that
      // much; step 12 adds them back to the sector count.
      fsSectors -= sectorsPerBlock - 1;  // room for an alignment shift
    } else if (source->device == device &&
               uint64_t{source->startSector} < uint64_t{startSector} + partitionSectors &&
               uint64_t{startSector} < uint64_t{source->startSector} + source->sectorCount) {
      // Overlapping on one device: both volumes' blocks must fall on the same
      // sector boundaries.
      const uint32_t shift =
          (source->startSector % sectorsPerBlock + sectorsPerBlock - startSector % sectorsPerBlock) %
          sectorsPerBlock;
      // For a source at sector 63, a destination at 2048 and 8 sectors per block, the shift is (7
      // + 8 - 0) % 8 = 7, and the start becomes 2055, with the same remainder as 63.
      if (shift != 0 && params.exactLayout) throw Error(ErrResizeImpossible);
      // Also keeps the subtraction below from wrapping.
      if (shift >= partitionSectors) throw Error(ErrResizeImpossible);
      startSector += shift;
      partitionSectors -= shift;
      fsSectors = partitionSectors;
    }
    usedDataBlocks = source->usedDataBlocks;
    reservedInodes = source->reservedInodes;
    reservedInodeBlocks = source->reservedInodeBlocks;
    if (source->inodesPerBlock != inodesPerBlock) throw Error(ErrResizeImpossible);
    usedInodeCount = source->inodeCount - source->freeInodes;
    counters = source->counters;
    fileCount = source->fileCount;
    directoryCount = source->directoryCount;
    dataBytes = source->dataBytes;
    std::memcpy(label, source->label, kVolumeNameBytes);
    if (!params.newSerial) std::memcpy(volumeId, source->volumeId, sizeof volumeId);
    // Recovers bytes per inode from the source's tables: 8192 blocks per group with 256 table
    // blocks gives 8192 * 128 / 256 = 4096, which DoCalculateParameters turns back into 256
    // blocks.
    if (ratio == 0 && source->inodeTableBlocks != 0)
      ratio = static_cast<uint32_t>(uint64_t{source->blocksPerGroup} * kInodeBytes / source->inodeTableBlocks);
    journalInode = -1;
    counters.journalBlocks = 0;
    journalTotalBlocks = 0;
    if (source->GetType() == kFsExt3) {
      if (ext3) {
        journalInode = source->journalInode;
        counters.journalBlocks = source->counters.journalBlocks;
        journalTotalBlocks = source->journalTotalBlocks;
      } else {
        // An ext2 destination drops the journal, so its data and indirect blocks no longer need
        // room.
        usedDataBlocks -= source->journalTotalBlocks;
      }
    }
  } else {
    usedDataBlocks = 2;
    reservedInodes = 10;
    usedInodeCount = 11;
    counters = LinuxScanCounters{};
    fileCount = 0;
    directoryCount = 2;
    dataBytes = 0;
    // The blocks that hold inodes 1 to 10: two at 8 inodes per block, one at 32.
    reservedInodeBlocks = 9 / inodesPerBlock + 1;
    journalInode = -1;
    counters.journalBlocks = 0;
    journalTotalBlocks = 0;
  }

  // 7-8. A new journal for an ext3 volume that has none to carry.
  pointersPerBlock = blockBytes / 4;
  const bool newJournal = ext3 && (!source || source->GetType() != kFsExt3);
  if (newJournal) {
    journalInode = kDefaultJournalIndex;
    counters.journalBlocks = 1024;
    // Needs pointersPerBlock, set just above. The result is 1029 with 1024-byte blocks and 1025
    // with 4096-byte blocks.
    journalTotalBlocks = CountBlocksWithIndirect(1024);
    usedDataBlocks += journalTotalBlocks;
  }

  // 9. Groups.
  minInodeTableBlocks = (usedInodeCount - 1) / inodesPerBlock + 1;
  const uint64_t blocks = fsSectors / sectorsPerBlock;
  // Block numbers are kept in 32 bits, so the quotient is tested before the cast.
  if (blocks > 0xFFFFFFFFu) throw Error(impossible);
  blockCount = static_cast<uint32_t>(blocks);
  firstDataBlock = blockBytes == 1024 ? 1 : 0;
  if (firstDataBlock >= blockCount) throw Error(ErrFormatImpossible);
  // One bitmap block covers a group, with one bit per block.
  blocksPerGroup = 8 * blockBytes;
  // Rounds up, so a partial last group counts: 20000 blocks with firstDataBlock 1 and 8192 per
  // group make 19998 / 8192 + 1 = 3.
  groupCount = (blockCount - firstDataBlock - 1) / blocksPerGroup + 1;

  // 10.
  if (!DoCalculateParameters(params, ratio)) throw Error(impossible);

  // 11. Smallest volume, or a larger journal where there is room.
  if (params.minimalSize) {
    // Takes off in one go as many groups as the free blocks would fill; the loop below then tries
    // one group fewer at a time.
    const uint32_t drop = freeBlocks / blocksPerGroup;
    if (drop > 0 && drop < groupCount) {
      groupCount -= drop;
      blockCount = groupCount * blocksPerGroup + firstDataBlock;
      if (!DoCalculateParameters(params, ratio)) throw Error(errs::kNewGroupCount);
    }
    while (groupCount > 1) {
      const uint32_t keptGroups = groupCount, keptBlocks = blockCount;
      groupCount -= 1;
      blockCount = groupCount * blocksPerGroup + firstDataBlock;
      if (DoCalculateParameters(params, ratio)) continue;
      // The failed try leaves the smaller counts and altered table sizes behind, so the kept
      // layout is calculated again and not merely restored.
      groupCount = keptGroups;
      blockCount = keptBlocks;
      if (!DoCalculateParameters(params, ratio)) throw Error(errs::kAfterRestore);
      break;
    }
    // The remaining free blocks are cut off the end, which leaves the volume exactly full.
    blockCount -= freeBlocks;
    freeBlocks = 0;
  } else if (newJournal && blockCount >= 32768) {
    for (uint32_t size = blockCount >= 262144 ? 8192 : 4096; size > 1024; size /= 2) {
      // With 4096-byte blocks, a journal of 8192 needs 8201 blocks, 7176 more than the 1025
      // already counted. If that exceeds the free blocks, half the size is tried, down to 2048;
      // failing that, 1024 stays.
      const uint32_t extra = CountBlocksWithIndirect(size) - journalTotalBlocks;
      if (extra > freeBlocks) continue;
      counters.journalBlocks = size;
      freeBlocks -= extra;
      usedDataBlocks += extra;
      journalTotalBlocks += extra;
      break;
    }
  }

  // 12-14.
  inodesPerGroup = inodeTableBlocks * inodesPerBlock;
  inodeCount = inodesPerGroup * groupCount;
  uint64_t sectors = uint64_t{sectorsPerBlock} * blockCount;
  if (source && sizesOnly) sectors += sectorsPerBlock - 1;
  // Catches a fit that went past the partition or left too few inodes, before the narrowing below
  // and before freeInodes could wrap.
  if (sectors > partitionSectors || inodeCount < usedInodeCount) throw Error(errs::kBadParameters);
  sectorCount = static_cast<uint32_t>(sectors);
  freeInodes = inodeCount - usedInodeCount;
  // One group records its own size; a whole number of bitmap bytes, since
  // readers take the group's bitmap as blocksPerGroup / 8 bytes.
  if (groupCount == 1)
    blocksPerGroup = std::min((std::max(blockCount - firstDataBlock, inodesPerGroup) + 7) & ~7u, 8 * blockBytes);
  if (params.setLabel) std::memcpy(label, params.label, kVolumeNameBytes);
  minBlockCount = blockCount;
}

// Fits tables, groups and data for the current groupCount and blockCount. It may lower both to
// drop a last group that is too small. On success the table size, descriptorBlocks and freeBlocks
// are set; on failure the two counts return to their values at entry, but the other fields do not.
// Here r is the number of blocks trimmed from each table, and it grows with each restart that
// keeps the groups.
bool Ext2fsProcessor::DoCalculateParameters(const FormatParameters& params, uint32_t ratio) {
  const uint32_t keptGroups = groupCount, keptBlocks = blockCount;
  const uint32_t blockBytes = BlockBytes();
  uint32_t r = 0;
  for (;;) {
    // 1. Tables from the inode ratio.
    if (params.minimalSize) {
      inodeTableBlocks = 0;
    } else {
      uint32_t bytesPerInode;
      // A given ratio never goes below the block size, which limits a table to one inode per
      // block.
      if (ratio != 0) bytesPerInode = std::max(ratio, blockBytes);
      else if (blockBytes == 4096) bytesPerInode = 8192;
      else bytesPerInode = blockCount <= kTinyVolumeBytes / blockBytes ? 8192 : 4096;
      const uint32_t e = groupCount == 1 ? blockCount - firstDataBlock : blocksPerGroup;
      inodeTableBlocks = static_cast<uint32_t>(
          std::min<uint64_t>(uint64_t{e} * kInodeBytes / bytesPerInode, kMaxInodeTableBlocks));
    }
    // 2. Room for the inodes in use.
    const uint32_t m = (minInodeTableBlocks - 1) / groupCount + 1;
    // m is the smallest table that still holds the inodes in use. The max keeps the subtraction in
    // the next test from wrapping, and makes m the starting size for a minimal volume, whose table
    // begins at 0.
    inodeTableBlocks = std::max(inodeTableBlocks, m);
    if (m > kMaxInodeTableBlocks || inodeTableBlocks - m < r) {
      groupCount = keptGroups;
      blockCount = keptBlocks;
      return false;
    }
    inodeTableBlocks -= r;
    // 3.
    descriptorBlocks = (groupCount - 1) / (blockBytes / kDescriptorBytes) + 1;
    // 4. The last group must hold its metadata and one block more.
    const uint32_t last = groupCount - 1;
    const uint64_t metadataEnd = uint64_t{last} * blocksPerGroup + firstDataBlock +
                                 (GroupHasSuperblockCopy(last) ? descriptorBlocks + 1 : 0) +
                                 inodeTableBlocks + 2;
    if (metadataEnd >= blockCount) {
      // A single group, or a block count that is a multiple of the group size, gets smaller
      // tables; otherwise the last group is dropped and the volume ends at a group boundary.
      if (groupCount == 1 || blockCount % blocksPerGroup == 0) {
        r += 1;
      } else {
        groupCount -= 1;
        blockCount = groupCount * blocksPerGroup + firstDataBlock;
      }
      continue;
    }
    // 5. Everything together.
    const uint64_t needed = firstDataBlock + uint64_t{groupCount} * (inodeTableBlocks + 2) +
                            uint64_t{descriptorBlocks + 1} * CountSuperblockCopies() + usedDataBlocks;
    // needed is 64 bits wide, so a large sum cannot wrap and seem to fit.
    if (needed <= blockCount) {
      freeBlocks = static_cast<uint32_t>(blockCount - needed);
      return true;
    }
    // Starts over with the groups from entry, because smaller tables may let a dropped last group
    // stay.
    groupCount = keptGroups;
    blockCount = keptBlocks;
    // Spreads the shortage over the groups, rounded up: 10 missing blocks in 4 groups trim 3 from
    // each table. If the data would fit in the restored block count, one block is trimmed so that
    // the loop still advances.
    if (needed > blockCount) r += static_cast<uint32_t>((needed - blockCount + groupCount - 1) / groupCount);
    else r += 1;
  }
}

// Fills the superblock buffer, which must already have its full size, and rebuilds the descriptors
// from the layout. Superblock fields not set here keep what the caller put there.
void Ext2fsProcessor::BuildSuperblock() {
  uint8_t* s = superblock.data();
  le::put16(s + sb::kMagic, kMagic);
  le::put32(s + sb::kRevision, 1);
  le::put32(s + sb::kCompat, 0);
  le::put32(s + sb::kIncompat, (features & kFeatureFileType) ? kIncompatFileType : 0);
  le::put32(s + sb::kRoCompat, ((features & kFeatureSparse) ? kRoCompatSparseSuper : 0) |
                                   ((features & kFeatureLargeFile) ? kRoCompatLargeFile : 0));
  le::put32(s + sb::kInodeCount, inodeCount);
  le::put32(s + sb::kBlockCount, blockCount);
  le::put32(s + sb::kFirstDataBlock, firstDataBlock);
  // Stored as a power of two above 1024: 0 for 1024-byte blocks, 2 for 4096.
  const uint32_t log = FloorLog2(BlockBytes() / 1024);
  le::put32(s + sb::kLogBlockSize, log);
  le::put32(s + sb::kLogFragmentSize, log);
  le::put32(s + sb::kBlocksPerGroup, blocksPerGroup);
  le::put32(s + sb::kFragmentsPerGroup, blocksPerGroup);
  le::put32(s + sb::kInodesPerGroup, inodesPerGroup);
  le::put32(s + sb::kFirstInode, reservedInodes + 1);
  le::put16(s + sb::kInodeSize, kInodeBytes);
  std::memcpy(s + sb::kUuid, volumeId, sizeof volumeId);
  std::memcpy(s + sb::kVolumeName, label, kVolumeNameBytes);
  const uint32_t now = GetCreationTime();
  le::put32(s + sb::kMountTime, now);
  le::put32(s + sb::kWriteTime, now);
  le::put32(s + sb::kLastCheck, now);
  le::put16(s + sb::kState, 1);
  le::put16(s + sb::kMountCount, 0);

  // Sized to whole blocks, so that it can be written as descriptorBlocks blocks with zeros after
  // the last descriptor.
  groupDescriptors.assign(size_t{descriptorBlocks} * BlockBytes(), 0);
  for (uint32_t g = 0; g < groupCount; ++g) {
    const uint32_t start = GroupStart(g);
    const uint32_t b = start + (GroupHasSuperblockCopy(g) ? descriptorBlocks + 1 : 0);
    uint8_t* d = &groupDescriptors[size_t{g} * kDescriptorBytes];
    le::put32(d + gd::kBlockBitmap, b);
    le::put32(d + gd::kInodeBitmap, b + 1);
    le::put32(d + gd::kInodeTable, b + 2);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(blockCount, uint64_t{start} + blocksPerGroup));
    // Counts from the end of the inode table to the group's end: with b 3, a 100-block table and
    // end 8193 this is 8088. Directories and journal are not yet taken off; Format lowers the
    // count for them.
    le::put16(d + gd::kFreeBlocks, static_cast<uint16_t>(end - inodeTableBlocks - b - 2));
    le::put16(d + gd::kFreeInodes, static_cast<uint16_t>(inodesPerGroup));
  }

  if (GetType() == kFsExt3) {
    le::put32(s + sb::kCompat, kCompatHasJournal);
    if (journalInode != -1) {
      // The field holds an inode number, which is the index plus 1.
      le::put32(s + sb::kJournalInode, static_cast<uint32_t>(journalInode) + 1);
      le::put32(s + sb::kJournalDevice, 0);
    }
  } else {
    // An ext2 volume keeps nothing of a journal it was copied from: the
    // checker refuses a journal inode on a volume without the feature.
    std::memset(s + sb::kJournalUuid, 0, 16);
    le::put32(s + sb::kJournalInode, 0);
    le::put32(s + sb::kJournalDevice, 0);
    s[sb::kJournalBackupType] = 0;
    std::memset(s + sb::kJournalBackup, 0, sb::kJournalBackupBytes);
  }
}

// Marks the whole bitmap as used, then clears the bits of blocks that may hold data. Blocks past
// the volume's end therefore stay marked, as do the metadata blocks.
void Ext2fsProcessor::InitGroupBlockBitmap(uint32_t g, uint8_t* image) const {
  const uint32_t blockBytes = BlockBytes();
  std::memset(image, 0xFF, blockBytes);
  const uint32_t start = GroupStart(g);
  const uint32_t bitmap = BlockBitmapOf(g), inodes = InodeBitmapOf(g), table = InodeTableOf(g);
  const uint32_t end = std::min(blocksPerGroup, blockBytes * 8);
  // Starting after the superblock copy and descriptors leaves their bits set.
  for (uint32_t i = GroupHasSuperblockCopy(g) ? descriptorBlocks + 1 : 0; i < end; ++i) {
    const uint64_t block = uint64_t{start} + i;
    if (block >= blockCount) break;
    if (block == bitmap || block == inodes || (block >= table && block < table + inodeTableBlocks)) continue;
    image[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
  }
}

}  // namespace volcore
