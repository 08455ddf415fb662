// ext2_resize.h --- the planning state of the ext2 copy with resize
//
// Built on the source once its metadata is stripped from usedBlocks and the
// destination has its layout; lives while CopyFrom runs. The sets, over the
// shared axis of positions:
//   DI  used source blocks on destination inode tables (must move)
//   II  source inode-table blocks with used inodes on destination inode tables
//   ID  such blocks in the destination's data zone
//   DU  used source blocks elsewhere outside the data zone (must move)
//   IU  source inode-table blocks with used inodes elsewhere
//   FD  free destination data blocks, the first targets of moved blocks
//   FI  free destination inode-table blocks
//   RI  used internal inode slots
// (inode-table blocks here never hold reserved inodes; those keep their place.)
#pragma once

#include <cstdint>
#include <memory>

#include "ext2fs/ext2_bitmaps.h"
#include "ext2fs/ext2_processor.h"

namespace volcore::ext2 {

struct ResizeCopyState {
  using SourceUsed = s_bm<o_bm>;
  using SourceTables = s_bm<uib_bm>;
  using TargetData = s_bm<db_bm>;
  using TargetTables = s_bm<ib_bm>;

  ResizeCopyState(const Ext2fsProcessor& source, const Ext2fsProcessor& target);

  // Leaves and views.
  o_bm allUsed;
  uib_bm usedTables;
  db_bm targetDataLeaf;
  ib_bm targetTableLeaf;
  SourceUsed sourceUsedView;
  SourceTables sourceInodeBlocksView;
  TargetData targetDataView;
  TargetTables targetInodeTableView;
  // The composed predicates and their rank indexes.
  a_bm<SourceUsed, TargetTables> di;
  a_bm<SourceTables, TargetTables> ii;
  a_bm<SourceTables, TargetData> id;
  m2_bm<SourceUsed, TargetData, TargetTables> du;
  m2_bm<SourceTables, TargetData, TargetTables> iu;
  m2_bm<TargetData, SourceUsed, SourceTables> fd;
  m2_bm<TargetTables, SourceUsed, SourceTables> fi;
  f_bm<decltype(di)> DI;
  f_bm<decltype(ii)> II;
  f_bm<decltype(id)> ID;
  f_bm<decltype(du)> DU;
  f_bm<decltype(iu)> IU;
  f_bm<decltype(fd)> FD;
  f_bm<decltype(fi)> FI;
  uint32_t diCount, iiCount, idCount, duCount, iuCount, fdCount;
  uint32_t directMoves;
  ri_bm ri;
  std::unique_ptr<f_bm<ri_bm>> RI;
  uint32_t filledInodeSlots = 0;

  // RI and filledInodeSlots; the slot maps of the source answer only once
  // this state hangs on it.
  void BuildInodeSlots(uint32_t targetInodeCount);

  // Slot t of the target order of destination data blocks (FD, then ID); kNone.
  uint32_t TargetSlot(uint32_t t) const {
    return t < fdCount ? FD.Find(0, t) : ID.Find(0, t - fdCount);
  }
  // A source inode-table block on an ID position whose DI partner moved onto
  // it in phase 1 was itself carried, unchanged, to that DI position: the
  // position to read it from (the given one otherwise).
  uint32_t SwappedTablePosition(uint32_t p) const;
};

}  // namespace volcore::ext2
