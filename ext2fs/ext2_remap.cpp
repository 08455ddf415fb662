// ext2_remap.cpp --- where the copy with resize puts each used block and inode
//
// Notes: nothing is stored per block or per inode. A block that lands in a
// data zone of the new layout stays; displaced blocks take the free data
// blocks (FD) in order, then the data-zone blocks that held source inode
// tables (ID), which are free once the tables are rewritten. Inodes are
// numbered by internal slots: the reserved inode-table blocks first, then the
// used source table blocks on destination tables (II), in data zones (ID) and
// elsewhere (IU); internal blocks go to the destination's tables in the order
// II, DI (rotated by the direct moves, so that a swap pair meets), FI. Inodes
// past the destination's count take the free slots below it, in order.
#include <algorithm>
#include <bit>

#include "ext2fs/ext2_errors.h"
#include "ext2fs/ext2_processor.h"
#include "ext2fs/ext2_resize.h"

namespace volcore {

using namespace ext2;
namespace errs = ext2_errors;

namespace ext2 {

// Works out, from bitmap ranks alone, where a resizing copy puts each source block and inode, and
// which destination blocks and inodes end up used. ResizeCopyState builds the composed sets and
// their counts; BuildInodeSlots needs the source's resize pointer set to that state first, because
// ri_bm calls back into InodeInt2Src. A displaced block goes from its rank to a target slot. An
// inode becomes an internal slot, is brought below the destination's count if necessary, and then
// becomes a destination number. The Dest queries run these mappings backwards, so a change of slot
// order must be made in both directions.
uib_bm::uib_bm(const Ext2fsProcessor& p) : p(p) {
  const uint32_t blocks = p.inodesPerBlock ? p.inodeCount / p.inodesPerBlock : 0;
  bits.Resize(blocks);
  const uint32_t count = p.usedInodes.Count();
  for (uint32_t i = p.reservedInodeBlocks; i < blocks; ++i) {
    const uint32_t end = std::min(count, (i + 1) * p.inodesPerBlock);
    for (uint32_t a = i * p.inodesPerBlock; a < end; ++a) {
      if (!p.usedInodes.Test(a)) continue;
      bits.Set(i);
      break;
    }
  }
}

bool ri_bm::Holds(uint32_t s) const { return s < limit && source.usedInodes.Test(source.InodeInt2Src(s)); }

// InodeInt2Src keeps the offset within a table block, so one lookup per block is enough and the
// bits inside it belong to consecutive source inodes.
uint32_t ri_bm::CountSet(uint32_t from, uint32_t to) const {
  to = std::min(to, limit);
  const uint32_t ipb = source.inodesPerBlock;
  uint32_t n = 0;
  while (from < to) {
    const uint32_t b = from / ipb;
    const uint32_t end = std::min(to, (b + 1) * ipb);
    const uint32_t base = source.InodeInt2Src(b * ipb);
    for (uint32_t s = from; s < end; ++s) n += source.usedInodes.Test(base + s - b * ipb) ? 1 : 0;
    from = end;
  }
  return n;
}

// n is a zero-based rank among the used slots from `from` on; the answer is kNone when n or fewer
// of them remain.
uint32_t ri_bm::FindSet(uint32_t from, uint32_t n) const {
  const uint32_t ipb = source.inodesPerBlock;
  while (from < limit) {
    const uint32_t b = from / ipb;
    const uint32_t end = std::min(limit, (b + 1) * ipb);
    const uint32_t base = source.InodeInt2Src(b * ipb);
    for (uint32_t s = from; s < end; ++s) {
      if (!source.usedInodes.Test(base + s - b * ipb)) continue;
      if (n == 0) return s;
      --n;
    }
    from = end;
  }
  return kNone;
}

// Slots at or above limit count as clear, so the search always has an answer: if limit 64 is
// reached with n still 3, it is 67.
uint32_t ri_bm::FindClear(uint32_t from, uint32_t n) const {
  const uint32_t ipb = source.inodesPerBlock;
  while (from < limit) {
    const uint32_t b = from / ipb;
    const uint32_t end = std::min(limit, (b + 1) * ipb);
    const uint32_t base = source.InodeInt2Src(b * ipb);
    for (uint32_t s = from; s < end; ++s) {
      if (source.usedInodes.Test(base + s - b * ipb)) continue;
      if (n == 0) return s;
      --n;
    }
    from = end;
  }
  return from + n;
}

// Members are initialized in declaration order, which must stay leaves, views, predicates,
// indexes, counts, as each group is built from the ones before it.
ResizeCopyState::ResizeCopyState(const Ext2fsProcessor& s, const Ext2fsProcessor& t)
    : allUsed(s.usedBlocks, s.rewriteBlocks),
      usedTables(s),
      targetDataLeaf(t),
      targetTableLeaf(t),
      sourceUsedView(allUsed, s.blockShift),
      sourceInodeBlocksView(usedTables, s.blockShift),
      targetDataView(targetDataLeaf, t.blockShift),
      targetInodeTableView(targetTableLeaf, t.blockShift),
      di(sourceUsedView, targetInodeTableView),
      ii(sourceInodeBlocksView, targetInodeTableView),
      id(sourceInodeBlocksView, targetDataView),
      du(sourceUsedView, targetDataView, targetInodeTableView),
      iu(sourceInodeBlocksView, targetDataView, targetInodeTableView),
      fd(targetDataView, sourceUsedView, sourceInodeBlocksView),
      fi(targetInodeTableView, sourceUsedView, sourceInodeBlocksView),
      DI(di),
      II(ii),
      ID(id),
      DU(du),
      IU(iu),
      FD(fd),
      FI(fi),
      diCount(DI.Total()),
      iiCount(II.Total()),
      idCount(ID.Total()),
      duCount(DU.Total()),
      iuCount(IU.Total()),
      fdCount(FD.Total()),
      directMoves(std::min(diCount, fdCount)),
      ri(s, (s.reservedInodeBlocks + iiCount + idCount + iuCount) * s.inodesPerBlock) {}

void ResizeCopyState::BuildInodeSlots(uint32_t targetInodeCount) {
  RI = std::make_unique<f_bm<ri_bm>>(ri);
  const uint32_t overflow = targetInodeCount < ri.limit ? ri.CountSet(targetInodeCount, ri.limit) : 0;
  // Overflowing inodes fill the lowest clear slots, so the clear slot of rank overflow is the
  // first one left and all slots below it are used. With 6 target slots and slots 0, 1, 3 and 7
  // used, overflow is 1, slot 2 gets filled and the result is 4.
  filledInodeSlots = RI->FindClear(overflow);
}

uint32_t ResizeCopyState::SwappedTablePosition(uint32_t p) const {
  if (diCount <= directMoves || !sourceInodeBlocksView.Holds(p) || !targetDataView.Holds(p)) return p;
  const uint32_t r = ID.Below(p);
  // Only the first diCount - directMoves ID positions receive a DI block. With diCount 5 and
  // fdCount 3, ID ranks 0 and 1 pair with DI ranks 3 and 4; higher ID ranks are read in place.
  if (r >= diCount - directMoves) return p;
  const uint32_t partner = DI.Find(0, directMoves + r);
  return partner == kNone ? p : partner;
}

}  // namespace ext2

uint32_t Ext2fsProcessor::RemapBlock(uint32_t a) const {
  const ResizeCopyState& r = *resize;
  if (a == 0 || a >= blockCount) throw Error(errs::kRemapInvalid);
  if (!BlockInUse(a)) throw Error(errs::kRemapFree);
  // Adding blockShift puts the block on the axis shared by both layouts; subtracting the
  // destination's shift turns a position back into a destination block number.
  const uint32_t p = a + blockShift;
  if (r.targetDataView.Holds(p)) return p - copyTarget->blockShift;
  // DI blocks take the first target slots and DU blocks follow. With diCount 2 and fdCount 3, the
  // DU block of rank 2 gets slot 4, which is the ID position of rank 1.
  const uint32_t t = r.targetInodeTableView.Holds(p) ? r.DI.Below(p) : r.diCount + r.DU.Below(p);
  const uint32_t moved = r.TargetSlot(t);
  if (moved == kNone) throw Error(errs::kRemapAfter);
  return moved - copyTarget->blockShift;
}

// Inverse of InodeInt2Src. With one reserved block, 16 inodes per block and iiCount 3, offset 5 in
// the ID block of rank 2 has k = 5 and slot 6 * 16 + 5 = 101.
uint32_t Ext2fsProcessor::InodeSrc2Int(uint32_t a) const {
  const ResizeCopyState& r = *resize;
  if (a >= inodeCount) throw Error(errs::kSrc2IntInvalid);
  if (!usedInodes.Test(a)) throw Error(errs::kSrc2IntFree);
  const uint32_t b = a / inodesPerBlock;
  if (b < reservedInodeBlocks) return a;
  const uint32_t p = InodeTableBlock(b) + blockShift;
  uint32_t k;
  if (r.targetInodeTableView.Holds(p)) k = r.II.Below(p);
  else if (r.targetDataView.Holds(p)) k = r.iiCount + r.ID.Below(p);
  else k = r.iiCount + r.idCount + r.IU.Below(p);
  return (k + reservedInodeBlocks) * inodesPerBlock + a % inodesPerBlock;
}

uint32_t Ext2fsProcessor::InodeInt2Src(uint32_t s) const {
  const ResizeCopyState& r = *resize;
  const uint32_t b = s / inodesPerBlock;
  if (b < reservedInodeBlocks) return s;
  const uint32_t k = b - reservedInodeBlocks;
  uint32_t p;
  if (k < r.iiCount) p = r.II.Find(0, k);
  else if (k - r.iiCount < r.idCount) p = r.ID.Find(0, k - r.iiCount);
  else p = r.IU.Find(0, k - r.iiCount - r.idCount);
  if (p == kNone || p < blockShift) throw Error(errs::kInt2SrcInvalid);
  const uint32_t i = InodeTableIndex(p - blockShift);
  if (i == kNone) throw Error(errs::kInt2SrcInvalid);
  return i * inodesPerBlock + s % inodesPerBlock;
}

uint32_t Ext2fsProcessor::RemapInode(uint32_t a) const {
  const ResizeCopyState& r = *resize;
  const Ext2fsProcessor& dst = *copyTarget;
  uint32_t s = InodeSrc2Int(a);
  if (s >= dst.inodeCount) {
    // The inode's rank among the used slots past the destination's count picks the clear slot it
    // takes, so no two of them share one.
    const uint32_t f = r.ri.CountSet(dst.inodeCount, std::min(s, r.ri.limit));
    s = r.RI->FindClear(f);
  }
  const uint32_t b = s / inodesPerBlock;
  if (b < reservedInodeBlocks) return s;
  const uint32_t k = b - reservedInodeBlocks;
  uint32_t p;
  if (k < r.iiCount) {
    p = r.II.Find(0, k);
  } else if (k - r.iiCount < r.diCount) {
    const uint32_t j = k - r.iiCount;
    // Rotates by directMoves modulo diCount: with diCount 5 and directMoves 3, j = 0 to 4 gives DI
    // ranks 3, 4, 0, 1, 2. The first ID tables thus land on the very DI positions whose blocks
    // move onto them, as SwappedTablePosition expects.
    const uint32_t index = j < r.diCount - r.directMoves ? j + r.directMoves : j + r.directMoves - r.diCount;
    p = r.DI.Find(0, index);
  } else {
    p = r.FI.Find(0, k - r.iiCount - r.diCount);
  }
  if (p == kNone || p < dst.blockShift) throw Error(errs::kRemapInodeInvalid);
  const uint32_t i = dst.InodeTableIndex(p - dst.blockShift);
  if (i == kNone) throw Error(errs::kRemapInodeInvalid);
  return i * inodesPerBlock + s % inodesPerBlock;
}

bool Ext2fsProcessor::DestInodeIsUsed(uint32_t a) const {
  const ResizeCopyState& r = *resize;
  const Ext2fsProcessor& dst = *copyTarget;
  if (a >= dst.inodeCount) throw Error(errs::kDestInodeInvalid);
  const uint32_t b = a / inodesPerBlock;
  uint32_t s = a;
  if (b >= reservedInodeBlocks) {
    const uint32_t p = dst.InodeTableBlock(b) + dst.blockShift;
    uint32_t k;
    if (r.sourceInodeBlocksView.Holds(p)) {
      k = r.II.Below(p);
    } else if (r.sourceUsedView.Holds(p)) {
      k = r.DI.Below(p);
      // Undoes the rotation in RemapInode. The unsigned difference may wrap, but the sum comes out
      // right: iiCount 1, directMoves 3 and DI rank 4 give k = 2.
      k += k < r.directMoves ? r.diCount + r.iiCount - r.directMoves : r.iiCount - r.directMoves;
    } else {
      k = r.iiCount + r.diCount + r.FI.Below(p);
    }
    s = (k + reservedInodeBlocks) * inodesPerBlock + a % inodesPerBlock;
  }
  // Slots below filledInodeSlots are all used once the overflow is placed; from there on the
  // source's own bits decide.
  if (s < r.filledInodeSlots) return true;
  if (s >= r.ri.limit) return false;
  return usedInodes.Test(InodeInt2Src(s));
}

bool Ext2fsProcessor::DestBlockIsUsed(uint32_t a) const {
  const ResizeCopyState& r = *resize;
  const uint32_t p = a + copyTarget->blockShift;
  if (!r.targetDataView.Holds(p)) throw Error(errs::kNotDestData);
  const bool used = r.sourceUsedView.Holds(p), tables = r.sourceInodeBlocksView.Holds(p);
  uint32_t t;
  if (!used && !tables) t = r.FD.Below(p);
  else if (!tables) return true;
  else t = r.fdCount + r.ID.Below(p);
  // Target slots are handed out from 0 without gaps, so comparing the slot number is enough;
  // journalToCreate extends the used range just past the moved blocks.
  return t < r.diCount + r.duCount + journalToCreate;
}

}  // namespace volcore
