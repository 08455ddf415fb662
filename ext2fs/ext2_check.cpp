// ext2_check.cpp --- check an ext2/ext3 volume without repairing it
//
// Notes: link counts are settled with one packed counter per used inode
// (indexed by the inode's rank among used inodes): every directory entry adds
// one, the inode itself moves its counter by 32000 - links, so a consistent
// inode ends at exactly 32000 whichever comes first. The first inconsistency
// ends the check. Free counts are recounted from the bitmaps; the
// superblock's and descriptors' own counts are not trusted.
#include <algorithm>
#include <cstring>

#include "ext2fs/ext2_ondisk.h"
#include "ext2fs/ext2_processor.h"
#include "library/bitmap_rank.h"
#include "library/endian.h"

namespace volcore {

using namespace ext2;

namespace {

// Inode-table reads are batched up to this many bytes.
constexpr uint32_t kInodeBatchBytes = 61440;

}  // namespace

void Ext2fsProcessor::Check(bool quick, bool /*fromImage*/, const PartitionInformation* cached) {
  CheckDescriptors();
  if (quick) return;
  ReadInodeBitmaps();

  // Preparation.
  rewriteBlocks.Resize(blockCount);
  reservedInodeTable.assign(size_t{reservedInodeBlocks} * BlockBytes(), 0);
  counters = LinuxScanCounters{};
  usedDataBlocks = 0;
  journalTotalBlocks = 0;
  journalFirstBlock = 0;
  hasLargeFile = false;
  badBlocks = 0;
  fileCount = 0;
  dataBytes = 0;
  minBlockCount = 0;
  if (cached) {
    freeInodes = cached->module64;
    freeBlocks = cached->freeBlocks;
    minBlockCount = cached->module220 / sectorsPerBlock;
  } else {
    usedInodeRank = std::make_unique<BitmapRankIndex>(usedInodes);
    const uint32_t used = RankBelow(*usedInodeRank, std::min(inodeCount, usedInodes.Count()));
    freeInodes = inodeCount - used;
    linkCounters.Resize(used, kSettledLinks);
  }
  entryTypes.Resize(inodeCount, kEntryTypeSymlink);

  CheckInodeTables(cached != nullptr);
  CheckJournalSuperblock();
  if (cached) {
    // The record's minimum stands; what the copy needs is in the maps.
    return;
  }
  CheckLinkCounts();
  ComputeMinimumBlocks();
  CheckBlockBitmaps();
}

// Pass 1: every group's bitmaps and inode table lie inside the group, apart
// from each other and from the superblock copy.
void Ext2fsProcessor::CheckDescriptors() {
  ReadGroupDescriptors();
  usedBlocks.Resize(blockCount);
  usedBlocks.SetRange(0, firstDataBlock, true);
  for (uint32_t g = 0; g < groupCount; ++g) {
    const uint32_t s = GroupStart(g), e = GroupEnd(g);
    if (GroupHasSuperblockCopy(g)) {
      if (e - s <= descriptorBlocks) throw Error(ErrGroupDescriptor);
      usedBlocks.SetRange(s, s + descriptorBlocks + 1, true);
    }
    for (uint32_t b : {BlockBitmapOf(g), InodeBitmapOf(g)}) {
      if (b < s || b >= e || usedBlocks.Test(b)) throw Error(ErrGroupDescriptor);
      usedBlocks.Set(b);
    }
    const uint32_t t = InodeTableOf(g);
    // At least one block of the group follows the table.
    if (t < s || uint64_t{t} + inodeTableBlocks >= e) throw Error(ErrGroupDescriptor);
    for (uint32_t b = t; b < t + inodeTableBlocks; ++b) {
      if (usedBlocks.Test(b)) throw Error(ErrGroupDescriptor);
      usedBlocks.Set(b);
    }
  }
}

// Pass 2: the used-inode map, from the first inodesPerGroup bits of each
// group's inode bitmap.
void Ext2fsProcessor::ReadInodeBitmaps() {
  usedInodes.Resize(inodeCount);
  std::vector<uint8_t> block(BlockBytes());
  for (uint32_t g = 0; g < groupCount; ++g) {
    ReadSectors(InodeBitmapOf(g) * sectorsPerBlock, sectorsPerBlock, block.data());
    const uint32_t base = g * inodesPerGroup;
    for (uint32_t i = 0; i < inodesPerGroup; ++i)
      if ((block[i / 8] >> (i % 8)) & 1) usedInodes.Set(base + i);
  }
}

// Pass 4: every inode, table block by table block (with a cached record only
// the blocks that hold used inodes).
void Ext2fsProcessor::CheckInodeTables(bool cached) {
  const uint32_t blockBytes = BlockBytes();
  const uint32_t batch = std::max<uint32_t>(1, kInodeBatchBytes / blockBytes);
  const uint32_t tableBlocks = inodeTableBlocks * groupCount;
  std::vector<uint8_t> buffer(size_t{batch} * blockBytes);
  std::vector<uint32_t> list(batch), firstIndex(batch);
  for (auto& b : walkBuffers) b.resize(blockBytes);
  directoryBlock.resize(blockBytes);
  directoryCount = 0;
  // For the cached jump: the table block holding the next used inode.
  std::unique_ptr<BitmapRankIndex> jump;
  if (cached) jump = std::make_unique<BitmapRankIndex>(usedInodes);
  auto nextBlock = [&](uint32_t k) -> uint32_t {
    if (!cached || k + 1 < reservedInodeBlocks) return k + 1;
    const uint32_t from = (k + 1) * inodesPerBlock;
    if (from >= inodeCount) return tableBlocks;
    const uint32_t next = SelectNth(*jump, RankBelow(*jump, from));
    return next >= inodeCount ? tableBlocks : next / inodesPerBlock;
  };

  uint32_t k = 0;
  while (k < tableBlocks) {
    uint32_t n = 0;
    for (; n < batch && k < tableBlocks; ++n, k = nextBlock(k)) {
      list[n] = InodeTableOf(k / inodeTableBlocks) + k % inodeTableBlocks;
      firstIndex[n] = k * inodesPerBlock;
    }
    TransferBlockRuns(*this, kTransferRead, list.data(), n, buffer.data());
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* block = &buffer[size_t{i} * blockBytes];
      if (firstIndex[i] < reservedInodes)
        std::memcpy(&reservedInodeTable[size_t{firstIndex[i]} * kInodeBytes], block, blockBytes);
      for (uint32_t j = 0; j < inodesPerBlock; ++j)
        CheckInode(firstIndex[i] + j, block + j * kInodeBytes, cached);
    }
  }
}

void Ext2fsProcessor::CheckInode(uint32_t a, const uint8_t* inode, bool cached) {
  if (a >= inodeCount) throw Error(ErrExt2BadInodeNumber);
  const uint32_t links = le::get16(inode + in::kLinks);
  if (links > kSettledLinks) throw Error(ErrInodeCorrupted);
  const uint16_t mode = le::get16(inode + in::kMode);
  const uint16_t kind = mode & kModeKindMask;
  if (links == 0 && a >= reservedInodes) {
    if (usedInodes.Test(a)) throw Error(ErrInodeBitmap);
    if (le::get32(inode + in::kDeletionTime) == 0 && mode != 0) throw Error(ErrInodeCorrupted);
    return;
  }
  if (!usedInodes.Test(a)) throw Error(ErrInodeBitmap);
  if (!cached) {
    const uint32_t slot = RankBelow(*usedInodeRank, a);
    const uint32_t counter = linkCounters.get(slot);
    if (links < counter) throw Error(ErrLinkCount);
    linkCounters.set(slot, counter - links + kSettledLinks);
  }

  entryTypes.set(a, EntryTypeOf(mode));
  const uint32_t units = le::get32(inode + in::kUnits);
  const uint32_t unitsPerBlock = BlockBytes() / 512;
  const bool journal = journalInode >= 0 && a == static_cast<uint32_t>(journalInode);
  Walk walk;
  walk.cached = cached;
  if (a == kRootIndex) {
    if (kind != kModeDirectory || links == 0) throw Error(ErrInodeCorrupted);
  } else if (journal) {
    if (kind != kModeRegular || links == 0) throw Error(ErrInodeCorrupted);
  } else if (a < reservedInodes) {
    if (mode != 0 && a != kModeAllowedIndex) throw Error(ErrInodeCorrupted);
    if (units == 0) return;
    if (a == kDefaultJournalIndex) throw Error(ErrInodeCorrupted);
    CheckInodeBlocks(inode, walk);
    // The bad-blocks inode's blocks are the volume's bad blocks.
    if (a == kBadBlocksIndex) {
      badBlocks = walk.dataBlocks;
      walk.allBlocks = walk.dataBlocks;
    }
    if (units / unitsPerBlock != walk.allBlocks) throw Error(ErrBlockList);
    return;
  }

  if (le::get32(inode + in::kDeletionTime) || le::get32(inode + in::kFragment) ||
      inode[in::kFragmentNumber] || inode[in::kFragmentSize] || le::get32(inode + in::kFileAcl))
    throw Error(ErrInodeCorrupted);
  switch (kind) {
    case kModeFifo: ++counters.fifoCount; return;
    case kModeCharDevice: ++counters.charDeviceCount; return;
    case kModeBlockDevice: ++counters.blockDeviceCount; return;
    case kModeSocket: ++counters.socketCount; return;
    case kModeSymlink:
      ++counters.symlinkCount;
      // A fast link keeps its target in the pointer area.
      if (units == 0) return;
      walk.kind = 7;
      break;
    case kModeRegular:
      if (a >= reservedInodes) ++fileCount;
      counters.extraLinks += links - 1;
      walk.kind = 1;
      break;
    case kModeDirectory: {
      const uint32_t size = le::get32(inode + in::kSize);
      if (size == 0 || size % BlockBytes() || le::get32(inode + in::kSizeHigh))
        throw Error(ErrInodeCorrupted);
      ++directoryCount;
      walk.kind = 2;
      break;
    }
    default:
      throw Error(ErrInodeCorrupted);
  }

  CheckInodeBlocks(inode, walk);
  if (units / unitsPerBlock != walk.allBlocks) throw Error(ErrBlockList);
  if (walk.kind == 7) return;
  if (walk.kind == 1) {
    const uint32_t high = le::get32(inode + in::kSizeHigh);
    const uint64_t size = (uint64_t{high} << 32) | le::get32(inode + in::kSize);
    if (high) hasLargeFile = true;
    if (journal) {
      counters.journalBlocks = static_cast<uint32_t>((size + BlockBytes() - 1) / BlockBytes());
      journalTotalBlocks = walk.allBlocks;
      journalFirstBlock = walk.firstData;
    } else {
      dataBytes += size;
    }
    return;
  }
  const uint32_t size = le::get32(inode + in::kSize);
  if ((size + BlockBytes() - 1) / BlockBytes() != walk.expectedNext) throw Error(ErrInvalidFileSize);
}

void Ext2fsProcessor::CheckInodeBlocks(const uint8_t* inode, Walk& walk) {
  if (le::get32(inode + in::kUnits) % (BlockBytes() / 512)) throw Error(ErrInodeCorrupted);
  const uint8_t* pointers = inode + in::kBlocks;
  for (uint32_t i = 0; i < kPointers; ++i)
    if (le::get32(pointers + 4 * i) >= blockCount) throw Error(ErrInodeCorrupted);
  CheckBlockList(0, pointers, kDirectPointers, walk);
  for (uint32_t depth = 1; depth <= 3; ++depth)
    CheckBlockList(depth, pointers + 4 * (kDirectPointers + depth - 1), 1, walk);
}

void Ext2fsProcessor::CheckBlockList(uint32_t depth, const uint8_t* pointers, uint32_t count,
                                     Walk& walk) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = le::get32(pointers + 4 * i);
    if (p == 0) {
      // A hole: the logical position moves past what the pointer would map.
      if (depth == 0) walk.logical += 1;
      else if (depth == 1) walk.logical += pointersPerBlock;
      else if (depth == 2) walk.logical += pointersPerBlock * pointersPerBlock;
      continue;
    }
    if (p >= blockCount || BlockInUse(p)) throw Error(ErrBlockList);
    ++walk.allBlocks;
    ++usedDataBlocks;
    minBlockCount = std::max(minBlockCount, p);
    if (depth > 0) {
      rewriteBlocks.Set(p);
      std::vector<uint8_t>& block = walkBuffers[depth - 1];
      ReadSectors(p * sectorsPerBlock, sectorsPerBlock, block.data());
      CheckBlockList(depth - 1, block.data(), pointersPerBlock, walk);
      continue;
    }
    usedBlocks.Set(p);
    ++walk.dataBlocks;
    if (walk.logical == 0) walk.firstData = p;
    if (walk.kind == 2) {
      rewriteBlocks.Set(p);
      if (walk.logical != walk.expectedNext) throw Error(ErrDirectoryCorrupted);
      if (!walk.cached) {
        ReadSectors(p * sectorsPerBlock, sectorsPerBlock, directoryBlock.data());
        ParseDirectoryBlock(directoryBlock.data(), walk.logical == 0);
      }
    }
    walk.logical += 1;
    walk.expectedNext = walk.logical;
  }
}

void Ext2fsProcessor::ParseDirectoryBlock(const uint8_t* block, bool first) {
  uint32_t offset = 0, remaining = BlockBytes(), entry = 0;
  while (remaining > 0) {
    const uint8_t* e = block + offset;
    if (remaining < 8) throw Error(ErrDirectoryCorrupted);
    const uint32_t number = le::get32(e + de::kInode);
    const uint32_t length = le::get16(e + de::kRecordLength);
    const uint32_t nameLength = e[de::kNameLength];
    if (length < nameLength + 8 || length > remaining || length % 4 || number > inodeCount)
      throw Error(ErrDirectoryCorrupted);
    if (number != 0) {
      if (nameLength == 0 || !usedInodes.Test(number - 1)) throw Error(ErrDirectoryCorrupted);
    }
    const uint8_t* name = e + de::kName;
    for (uint32_t i = 0; i < nameLength; ++i)
      if (name[i] == '/' || name[i] == 0) throw Error(ErrDirectoryCorrupted);
    if (first && entry < 2) {
      const uint32_t want = entry + 1;  // "." then ".."
      if (nameLength != want || name[0] != '.' || (want == 2 && name[1] != '.'))
        throw Error(ErrDirectoryCorrupted);
    }
    if (number != 0) {
      const uint32_t slot = RankBelow(*usedInodeRank, number - 1);
      const uint32_t counter = linkCounters.get(slot);
      if (counter >= kSettledLinks) throw Error(ErrLinkCount);
      linkCounters.set(slot, counter + 1);
    }
    offset += length;
    remaining -= length;
    ++entry;
  }
}

// Pass 5.1: the root and every used non-reserved inode ended settled.
void Ext2fsProcessor::CheckLinkCounts() {
  const uint32_t used = linkCounters.Count();
  if (usedInodes.Test(kRootIndex) &&
      linkCounters.get(RankBelow(*usedInodeRank, kRootIndex)) != kSettledLinks)
    throw Error(ErrLinkCount);
  for (uint32_t slot = RankBelow(*usedInodeRank, std::min(reservedInodes, inodeCount)); slot < used; ++slot)
    if (linkCounters.get(slot) != kSettledLinks) throw Error(ErrLinkCount);
  linkCounters.Resize(0, 0);
}

// Pass 5.2: the smallest block count that keeps every used block and inode
// where it is.
void Ext2fsProcessor::ComputeMinimumBlocks() {
  const uint32_t used = RankBelow(*usedInodeRank, usedInodes.Count());
  const uint32_t highest = used ? SelectNth(*usedInodeRank, used - 1) : 0;
  const uint32_t m = std::max(reservedInodes - 1, highest) / inodesPerBlock;
  const uint32_t dataGroup =
      minBlockCount > firstDataBlock ? (minBlockCount - firstDataBlock) / blocksPerGroup : 0;
  const uint32_t w = std::min(groupCount - 1, std::max(dataGroup, m / inodeTableBlocks));
  minBlockCount = std::max({BlockBitmapOf(w), InodeBitmapOf(w), minBlockCount}) + 1;
  if (w > 0) {
    minBlockCount = std::max(minBlockCount, InodeTableOf(w) + inodeTableBlocks);
  } else {
    minBlockCount = std::max({minBlockCount, InodeTableOf(0) + m + 1,
                              firstDataBlock + (m + 1) * inodesPerBlock});
  }
  usedInodeRank.reset();
}

// Pass 5.3: each group's block bitmap agrees with what the walk found; free
// blocks are recounted.
void Ext2fsProcessor::CheckBlockBitmaps() {
  freeBlocks = 0;
  std::vector<uint8_t> block(BlockBytes());
  const uint32_t tolerated = blockCount & ~7u;
  for (uint32_t g = 0; g < groupCount; ++g) {
    ReadSectors(BlockBitmapOf(g) * sectorsPerBlock, sectorsPerBlock, block.data());
    const uint32_t s = GroupStart(g);
    for (uint32_t j = 0; j < blocksPerGroup; ++j) {
      const uint64_t i = uint64_t{s} + j;
      const bool bit = (block[j / 8] >> (j % 8)) & 1;
      if (i >= blockCount || BlockInUse(static_cast<uint32_t>(i))) {
        if (!bit) throw Error(ErrBlockBitmap);
        continue;
      }
      if (bit && j < tolerated) throw Error(ErrBlockBitmap);
      ++freeBlocks;
    }
  }
}

// The journal must be one this system can carry: a version 1 or 2 journal
// superblock of the volume's block size, no longer than its inode, and empty
// (a copy would move blocks that a replay still refers to by number).
void Ext2fsProcessor::CheckJournalSuperblock() {
  if (journalInode < 0) return;
  if (journalFirstBlock == 0) throw ErrorInSuperblock(ErrUnsupportedFsVersion);
  std::vector<uint8_t> block(BlockBytes());
  ReadSectors(journalFirstBlock * sectorsPerBlock, sectorsPerBlock, block.data());
  const uint8_t* j = block.data();
  const uint32_t type = get32be(j + js::kBlockType);
  if (get32be(j + js::kMagic) != kJournalMagic ||
      (type != kJournalSuperblockV1 && type != kJournalSuperblockV2) ||
      get32be(j + js::kBlockSize) != BlockBytes() || get32be(j + js::kMaxLength) > counters.journalBlocks)
    throw ErrorInSuperblock(ErrUnsupportedFsVersion);
  if (get32be(j + js::kStart) != 0) throw Error(ErrJournal);
}

}  // namespace volcore
