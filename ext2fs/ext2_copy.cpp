// ext2_copy.cpp --- copy with resize: an ext2/ext3 volume written into a new
// layout, on another disk or over its own sectors, with every block pointer
// and inode number rewritten; converts ext2 and ext3 on the way
//
// Notes: everything is planned before the first write. The phases then run in
// an order in which no position is written before its source content has
// been read: data off future inode tables (with a swap where a source table
// takes the freed place), the inode tables, the other displaced blocks, the
// rewrite blocks that stay, then reserved inodes and bitmaps, and the journal
// and superblock copies last. Blocks already in a data zone of the new layout
// are neither read nor written.
#include <algorithm>
#include <cstring>

#include "ext2fs/ext2_errors.h"
#include "ext2fs/ext2_ondisk.h"
#include "ext2fs/ext2_processor.h"
#include "ext2fs/ext2_resize.h"
#include "library/endian.h"

namespace volcore {

using namespace ext2;
namespace errs = ext2_errors;

namespace {

constexpr uint32_t kMinTransferBytes = 8200;

}  // namespace

void Ext2fsProcessor::PlanCopy(Ext2fsProcessor& src) {
  const uint32_t blockBytes = BlockBytes();
  const uint32_t spb = sectorsPerBlock;

  // The source's boot block, kept by the copy; read before any write.
  {
    std::vector<uint8_t> head(size_t{(kSuperblockOffset - 1) / sectorSize + 1} * sectorSize);
    src.ReadSectors(0, static_cast<uint32_t>(head.size() / sectorSize), head.data());
    bootBlock.assign(head.begin(), head.begin() + kSuperblockOffset);
  }

  // 1. Journal conversion.
  src.journalToCreate = 0;
  if (src.journalTotalBlocks != 0 && journalTotalBlocks == 0) {
    src.counters.journalBlocks = 0;
    src.usedDataBlocks -= src.journalTotalBlocks;
    src.freeBlocks += src.journalTotalBlocks;
    const uint32_t index = static_cast<uint32_t>(src.journalInode);
    const uint32_t group = index / src.inodesPerGroup;
    const uint32_t entry = index % src.inodesPerGroup;
    std::vector<uint8_t> table(blockBytes);
    src.ReadSectors((src.InodeTableOf(group) + entry / src.inodesPerBlock) * spb, spb, table.data());
    const uint8_t* inode = &table[size_t{entry % src.inodesPerBlock} * kInodeBytes];
    if ((le::get16(inode + in::kMode) & kModeKindMask) != kModeRegular || le::get16(inode + in::kLinks) == 0 ||
        le::get32(inode + in::kUnits) / (blockBytes / 512) != src.journalTotalBlocks)
      throw Error(errs::kJournalInodeCorrupted);
    const uint8_t* pointers = inode + in::kBlocks;
    src.ReleaseJournalBlocks(0, pointers, kDirectPointers);
    for (uint32_t depth = 1; depth <= 3; ++depth)
      src.ReleaseJournalBlocks(depth, pointers + 4 * (kDirectPointers + depth - 1), 1);
    if (src.journalTotalBlocks != 0) throw Error(errs::kJournalNotAllFound);
  } else if (src.journalTotalBlocks == 0 && journalTotalBlocks != 0) {
    src.journalToCreate = journalTotalBlocks;
  }

  // 2. Destination basics and the positions of both volumes.
  src.copyTarget = this;
  minBlockCount = blockCount;
  const bool overlap = src.device == device && device != nullptr &&
                       uint64_t{src.startSector} < uint64_t{startSector} + sectorCount &&
                       uint64_t{startSector} < uint64_t{src.startSector} + src.sectorCount;
  src.blockShift = 0;
  blockShift = 0;
  if (!overlap) blockShift = src.blockCount;
  else if (src.startSector > startSector) src.blockShift = (src.startSector - startSector) / src.sectorsPerBlock;
  else blockShift = (startSector - src.startSector) / src.sectorsPerBlock;
  reservedInodeTable.assign(size_t{src.reservedInodeBlocks} * blockBytes, 0);
  superblock = src.superblock;
  BuildSuperblock();

  // 3. The reserved share of the blocks, scaled to the new size.
  {
    const uint64_t c = uint64_t{src.usedDataBlocks} + src.freeBlocks;
    const uint64_t r = std::min<uint64_t>(c, le::get32(&src.superblock[sb::kReservedBlocks]));
    const uint64_t scaled = c ? (r * (uint64_t{src.usedDataBlocks} + freeBlocks) + c / 2) / c : 0;
    le::put32(&superblock[sb::kReservedBlocks], static_cast<uint32_t>(scaled));
  }

  // 4. Only what files use stays in the source's map.
  src.usedBlocks.SetRange(0, src.firstDataBlock, false);
  for (uint32_t g = 0; g < src.groupCount; ++g) {
    const uint32_t start = src.GroupStart(g);
    if (src.GroupHasSuperblockCopy(g)) src.usedBlocks.SetRange(start, start + src.descriptorBlocks + 1, false);
    src.usedBlocks.Clear(src.BlockBitmapOf(g));
    src.usedBlocks.Clear(src.InodeBitmapOf(g));
    src.usedBlocks.SetRange(src.InodeTableOf(g), src.InodeTableOf(g) + src.inodeTableBlocks, false);
  }

  // 5. The plan.
  src.resize = std::make_unique<ResizeCopyState>(src, *this);
  ResizeCopyState& plan = *src.resize;
  plan.BuildInodeSlots(inodeCount);

  // 6. A new journal takes the target slots after the displaced blocks.
  if (src.journalToCreate != 0) {
    journalBlockList.assign(src.journalToCreate, kNone);
    for (uint32_t j = 0; j < src.journalToCreate; ++j) {
      const uint32_t p = plan.TargetSlot(plan.diCount + plan.duCount + j);
      journalBlockList[j] = p == kNone || p < blockShift ? kNone : p - blockShift;
    }
    std::sort(journalBlockList.begin(), journalBlockList.end());
    if (journalBlockList.back() >= blockCount) throw Error(errs::kInvalidJournalList);
  }

}

void Ext2fsProcessor::CopyFrom(FSProcessor& sourceBase) {
  auto& src = static_cast<Ext2fsProcessor&>(sourceBase);
  // The planning state goes with the copy, also when it fails.
  struct Release {
    Ext2fsProcessor& source;
    ~Release() { source.resize.reset(); }
  } release{src};
  const uint32_t blockBytes = BlockBytes();
  const uint32_t spb = sectorsPerBlock;
  PlanCopy(src);
  ResizeCopyState& plan = *src.resize;

  // 7. Rewrite blocks that stay where they are.
  uint32_t inPlace = 0;
  ForEachSetBit(src.rewriteBlocks, 0, [&](uint32_t b) {
    if (plan.targetDataView.Holds(b + src.blockShift)) ++inPlace;
  });

  // 8. Buffer and the expected total.
  const uint32_t bufferBytes = std::max(GetMaxBufferSize(), kMinTransferBytes);
  const uint32_t n = std::max<uint32_t>(2, bufferBytes / (blockBytes + 4));
  const uint32_t m = std::max<uint32_t>(2, bufferBytes / (blockBytes + 4 * inodesPerBlock));
  std::vector<uint8_t> buffer(size_t{std::max(n, m)} * blockBytes);
  const uint64_t total =
      uint64_t{spb} * (uint64_t{CountSuperblockCopies()} * (descriptorBlocks + 1) + firstDataBlock +
                       uint64_t{groupCount} * (inodeTableBlocks + 2) + 2ull * plan.diCount - plan.directMoves +
                       plan.duCount + src.journalToCreate + inPlace);
  progressTotal = static_cast<uint32_t>(total);
  progress(0, progressTotal);

  // 9. Phase 1: blocks off future inode tables; past the direct moves each
  // goes with the source table block whose place it takes.
  std::vector<uint32_t> list;
  list.reserve(n);
  auto pass = [&](bool sort) {
    if (list.empty()) return;
    if (sort) std::sort(list.begin(), list.end());
    src.CopyBlockBatch(list.data(), static_cast<uint32_t>(list.size()), buffer.data());
    list.clear();
  };
  uint32_t fromDI = 0, fromID = 0;
  for (uint32_t k = 0; k < plan.diCount; ++k) {
    const uint32_t p = plan.DI.Find(fromDI, 0);
    if (p == kNone) throw Error(errs::kDiFind);
    fromDI = p + 1;
    list.push_back(p - src.blockShift);
    if (k >= plan.directMoves) {
      const uint32_t q = plan.ID.Find(fromID, 0);
      if (q == kNone) throw Error(errs::kDiFind);
      fromID = q + 1;
      list.push_back(q - src.blockShift);
    }
    if (list.size() >= n - 1) pass(k >= plan.directMoves);
  }
  pass(plan.diCount > plan.directMoves);

  // 10. Phase 2: inode tables, internal block by internal block.
  {
    std::vector<uint32_t> inodes;
    const uint32_t walk = std::min(inodeCount, plan.ri.limit) / inodesPerBlock;
    uint32_t cursor = inodeCount;
    for (uint32_t b = 0; b < walk; ++b) {
      if (inodes.size() > size_t{m - 1} * inodesPerBlock) src.WriteInodeTableBatch(inodes, buffer.data(), m);
      const uint32_t s = src.InodeInt2Src(b * inodesPerBlock);
      for (uint32_t j = 0; j < inodesPerBlock; ++j)
        if (src.usedInodes.Test(s + j)) inodes.push_back(s + j);
      for (uint32_t j = 0; j < inodesPerBlock && b * inodesPerBlock + j < plan.filledInodeSlots; ++j) {
        if (src.usedInodes.Test(s + j)) continue;
        const uint32_t slot = plan.RI->Find(cursor, 0);
        if (slot == kNone) throw Error(errs::kRemapInodeInvalid);
        cursor = slot + 1;
        inodes.push_back(src.InodeInt2Src(slot));
      }
    }
    while (!inodes.empty()) src.WriteInodeTableBatch(inodes, buffer.data(), m);
  }

  // 11-12. Phases 3 and 4: the other displaced blocks, then the rewrite
  // blocks that stay.
  auto add = [&](uint32_t block) {
    list.push_back(block);
    if (list.size() == n) pass(false);
  };
  uint32_t from = 0;
  for (uint32_t k = 0; k < plan.duCount; ++k) {
    const uint32_t p = plan.DU.Find(from, 0);
    if (p == kNone) throw Error(errs::kDuFind);
    from = p + 1;
    add(p - src.blockShift);
  }
  {
    uint32_t remaining = inPlace;
    ForEachSetBit(src.rewriteBlocks, 0, [&](uint32_t b) {
      if (remaining == 0 || !plan.targetDataView.Holds(b + src.blockShift)) return;
      add(b);
      --remaining;
    });
    if (remaining != 0) throw Error(errs::kRewriteFind);
  }
  pass(false);

  // 13. Phase 5: reserved inodes, bitmaps, unused inode-table blocks.
  if (uint64_t{src.reservedInodeBlocks} * 4 > bufferBytes) throw Error(ErrNotEnoughMemory);
  {
    std::vector<uint32_t> reservedBlocks(src.reservedInodeBlocks);
    for (uint32_t i = 0; i < src.reservedInodeBlocks; ++i) reservedBlocks[i] = InodeTableBlock(i);
    TransferBlockRuns(*this, kTransferWrite, reservedBlocks.data(), src.reservedInodeBlocks,
                      reservedInodeTable.data());
    progress(sectorsWritten, progressTotal);
  }
  uint32_t freeBlockTotal = 0, freeInodeTotal = 0;
  std::vector<uint8_t> bitmap(blockBytes), inodeBitmap(blockBytes), zeros(blockBytes, 0);
  for (uint32_t g = 0; g < groupCount; ++g) {
    uint8_t* d = &groupDescriptors[size_t{g} * kDescriptorBytes];
    uint32_t groupFreeBlocks = 0, groupFreeInodes = 0;
    InitGroupBlockBitmap(g, bitmap.data());
    const uint32_t start = GroupStart(g);
    const uint32_t positions = std::min(blocksPerGroup, blockBytes * 8);
    for (uint32_t i = 0; i < positions; ++i) {
      if ((bitmap[i / 8] >> (i % 8)) & 1) continue;
      if (src.DestBlockIsUsed(start + i)) bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      else ++groupFreeBlocks;
    }
    WriteSectors(BlockBitmapOf(g) * spb, spb, bitmap.data());

    std::fill(inodeBitmap.begin(), inodeBitmap.end(), 0xFF);
    for (uint32_t i = 0; i < inodesPerGroup; ++i) {
      if (src.DestInodeIsUsed(g * inodesPerGroup + i)) continue;
      inodeBitmap[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
      ++groupFreeInodes;
    }
    WriteSectors(InodeBitmapOf(g) * spb, spb, inodeBitmap.data());

    for (uint32_t j = 0; j < inodeTableBlocks; ++j) {
      if (g * inodeTableBlocks + j < src.reservedInodeBlocks) continue;
      bool any = false;
      for (uint32_t i = j * inodesPerBlock; i < (j + 1) * inodesPerBlock && !any; ++i)
        any = (inodeBitmap[i / 8] >> (i % 8)) & 1;
      if (any) continue;  // phase 2 built it
      const uint32_t block = InodeTableOf(g) + j;
      const uint32_t p = block + blockShift;
      const uint32_t k = p >= src.blockShift ? src.InodeTableIndex(p - src.blockShift) : kNone;
      if (k != kNone && k >= src.reservedInodeBlocks && !plan.usedTables.bits.Test(k)) {
        // A source table block without used inodes: its links are all zero.
        sectorsWritten += spb;
        continue;
      }
      WriteSectors(block * spb, spb, zeros.data());
    }
    le::put16(d + gd::kFreeBlocks, static_cast<uint16_t>(groupFreeBlocks));
    le::put16(d + gd::kFreeInodes, static_cast<uint16_t>(groupFreeInodes));
    freeBlockTotal += groupFreeBlocks;
    freeInodeTotal += groupFreeInodes;
    progress(sectorsWritten, progressTotal);
  }
  freeBlocks = freeBlockTotal;
  freeInodes = freeInodeTotal;

  // 14. Journal, superblock and descriptor copies.
  CreateJournal();
}

}  // namespace volcore
