// ext2_copy_batches.cpp --- the batch writers of the ext2 copy with resize:
// blocks to their new places with their block and inode numbers rewritten,
// destination inode tables built from the source's inodes, and a dropped
// journal's blocks taken out of the source's maps
//
// Notes: a batch is read whole, rewritten in memory and only then written, so
// a batch that fails writes nothing. On one device a source inode-table block
// that phase 1 swapped with a data block is read from the place it was
// carried to.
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

// Inode flags that an emptied journal file must not keep (immutable, no-dump... as set by tune2fs).
constexpr uint32_t kClearedJournalFlags = 0x10 | 0x40;

}  // namespace

void Ext2fsProcessor::CopyBlockBatch(uint32_t* list, uint32_t count, uint8_t* buffer) {
  Ext2fsProcessor& dst = *copyTarget;
  const uint32_t blockBytes = BlockBytes();
  TransferBlockRuns(*this, kTransferRead, list, count, buffer);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = list[i];
    uint8_t* block = buffer + size_t{i} * blockBytes;
    if (d != 0 && d < blockCount && !BlockInUse(d)) {
      // Phase 1's partner of a swap: an inode-table block carried unchanged.
      const uint32_t p = d + blockShift;
      const uint32_t to = resize->SwappedTablePosition(p);
      if (to == p) throw Error(errs::kRemapFree);
      list[i] = to - dst.blockShift;
      continue;
    }
    list[i] = RemapBlock(d);
    if (!rewriteBlocks.Test(d)) continue;
    if (!usedBlocks.Test(d)) {
      for (uint32_t k = 0; k < pointersPerBlock; ++k) {
        const uint32_t pointer = le::get32(block + 4 * k);
        if (pointer) le::put32(block + 4 * k, RemapBlock(pointer));
      }
      continue;
    }
    // A directory block: entries must tile it. The check does not read
    // directory blocks, so a damaged image shows here first.
    const ErrorEntry& corrupted = checkedFromImage ? ErrImageCorrupted : errs::kDirectoryCorrupted;
    for (uint32_t offset = 0, g = blockBytes; g > 0;) {
      uint8_t* e = block + offset;
      if (g < 8) throw Error(corrupted);
      const uint32_t length = le::get16(e + de::kRecordLength);
      if (length < e[de::kNameLength] + 8u || length > g || length % 4) throw Error(corrupted);
      const uint32_t n = le::get32(e + de::kInode);
      // An entry names an inode in use: the check read the inode maps, not
      // the entries.
      if (n != 0 && (n - 1 >= inodeCount || !usedInodes.Test(n - 1))) throw Error(corrupted);
      if (n != 0) le::put32(e + de::kInode, RemapInode(n - 1) + 1);
      // Switched off: no type bytes; switched on: each entry names its
      // inode's kind, as the checker expects of such a volume.
      if (dropFileTypes)
        e[de::kFileType] = n != 0 && (dst.features & kFeatureFileType) && n - 1 < entryTypes.Count()
                               ? static_cast<uint8_t>(entryTypes.get(n - 1))
                               : 0;
      offset += length;
      g -= length;
    }
  }
  TransferBlockRuns(dst, kTransferWrite, list, count, buffer);
  dst.progress(dst.sectorsWritten, dst.progressTotal);
}

void Ext2fsProcessor::WriteInodeTableBatch(std::vector<uint32_t>& list, uint8_t* buffer, uint32_t m) {
  Ext2fsProcessor& dst = *copyTarget;
  const uint32_t blockBytes = BlockBytes();
  uint8_t* sourceBlock = buffer + size_t{m - 1} * blockBytes;
  std::vector<uint32_t> built;
  built.reserve(m - 1);
  uint32_t loaded = kNone;
  size_t j = 0;
  for (; j < list.size(); ++j) {
    const uint32_t g = list[j];
    const uint32_t h = RemapInode(g);
    const uint32_t b = h / inodesPerBlock;
    uint8_t* target;
    if (b >= reservedInodeBlocks) {
      const uint32_t where = dst.InodeTableBlock(b);
      if (built.empty() || where != built.back()) {
        if (built.size() >= m - 1) break;
        std::memset(buffer + built.size() * blockBytes, 0, blockBytes);
        built.push_back(where);
      }
      target = buffer + (built.size() - 1) * blockBytes + size_t{h % inodesPerBlock} * kInodeBytes;
    } else {
      target = &dst.reservedInodeTable[size_t{h} * kInodeBytes];
    }

    const uint32_t t = g / inodesPerBlock;
    if (t != loaded) {
      if (t < reservedInodeBlocks) {
        std::memcpy(sourceBlock, &reservedInodeTable[size_t{t} * blockBytes], blockBytes);
      } else {
        const uint32_t p = resize->SwappedTablePosition(InodeTableBlock(t) + blockShift);
        ReadSectors((p - blockShift) * sectorsPerBlock, sectorsPerBlock, sourceBlock);
      }
      loaded = t;
    }
    std::memcpy(target, sourceBlock + size_t{g % inodesPerBlock} * kInodeBytes, kInodeBytes);

    const bool journal = journalInode >= 0 && g == static_cast<uint32_t>(journalInode);
    if (journal && dst.GetType() == kFsExt2) {
      if (g == kDefaultJournalIndex) {
        std::memset(target, 0, kInodeBytes);
      } else {
        // A journal kept in an ordinary inode stays as an empty file.
        le::put32(target + in::kSize, 0);
        le::put32(target + in::kSizeHigh, 0);
        le::put32(target + in::kUnits, 0);
        std::memset(target + in::kBlocks, 0, 4 * kPointers);
        le::put32(target + in::kFlags, le::get32(target + in::kFlags) & ~kClearedJournalFlags);
        le::put32(target + in::kAccessTime, GetCreationTime());
        le::put32(target + in::kModificationTime, GetCreationTime());
      }
      continue;
    }
    if (h == kDefaultJournalIndex && journalToCreate != 0) {
      dst.InitJournalInode(target);
      continue;
    }
    if (le::get32(target + in::kUnits) != 0) {
      for (uint32_t k = 0; k < kPointers; ++k) {
        const uint32_t pointer = le::get32(target + in::kBlocks + 4 * k);
        if (pointer) le::put32(target + in::kBlocks + 4 * k, RemapBlock(pointer));
      }
    }
    if (journal) dst.BackUpJournalInode(target);
    if ((le::get16(target + in::kMode) & kModeKindMask) == kModeDirectory) {
      uint8_t* d = &dst.groupDescriptors[size_t{b / dst.inodeTableBlocks} * kDescriptorBytes + gd::kDirectories];
      le::put16(d, static_cast<uint16_t>(le::get16(d) + 1));
    }
  }
  if (!built.empty()) {
    TransferBlockRuns(dst, kTransferWrite, built.data(), static_cast<uint32_t>(built.size()), buffer);
    dst.progress(dst.sectorsWritten, dst.progressTotal);
  }
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(j));
}

void Ext2fsProcessor::ReleaseJournalBlocks(uint32_t depth, const uint8_t* pointers, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = le::get32(pointers + 4 * i);
    if (p == 0) continue;
    if (journalTotalBlocks == 0) throw Error(errs::kTooManyJournal);
    --journalTotalBlocks;
    if (p >= blockCount) throw Error(errs::kInvalidJournalBlock);
    if (depth == 0) {
      if (!usedBlocks.Test(p) || rewriteBlocks.Test(p)) throw Error(errs::kInvalidJournalBlock);
      usedBlocks.Clear(p);
      continue;
    }
    if (usedBlocks.Test(p) || !rewriteBlocks.Test(p)) throw Error(errs::kInvalidJournalBlock);
    rewriteBlocks.Clear(p);
    std::vector<uint8_t> block(BlockBytes());
    ReadSectors(p * sectorsPerBlock, sectorsPerBlock, block.data());
    ReleaseJournalBlocks(depth - 1, block.data(), pointersPerBlock);
  }
}

}  // namespace volcore
