// ext2_format.cpp --- an empty ext2/ext3 volume in the computed layout, and the
// journal and superblock copies that a format and a copy both write last
//
// Notes: Format writes every block it counts exactly once (bitmaps, tables,
// the two directory blocks, the journal, the superblock copies), so the
// written-sector counter must meet the progress total; a mismatch means the
// layout and the writer disagree, which is reported rather than shipped.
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

// Writes an empty ext2/ext3 volume, and the journal and superblock copies that complete it. Format
// needs the layout fields computed beforehand; it builds the superblock and descriptors in memory,
// hands out directory and journal blocks while lowering the descriptors' free counts, then writes
// bitmaps, inode tables and directories group by group. Journal blocks travel through
// journalBlockList: once filled, InitJournalInode turns it into inode pointers, then CreateJournal
// writes the blocks and empties it. CreateJournal also writes the in-memory superblock and
// descriptors, so changes to them must come first.
constexpr uint32_t kWorkBytes = 61440;
constexpr uint16_t kRootMode = 0x41ED, kLostFoundMode = 0x41C0, kJournalMode = 0x8180;
constexpr uint8_t kDirectoryFileType = 2;

// The slot must be zeroed beforehand, because fields that should be zero, such as the other block
// pointers, are not written. kUnits counts 512-byte units, so a 1024-byte directory block gives 2.
void PutDirectoryInode(uint8_t* inode, uint16_t mode, uint16_t links, uint32_t block, uint32_t blockBytes,
                       uint32_t time) {
  le::put16(inode + in::kMode, mode);
  le::put32(inode + in::kSize, blockBytes);
  le::put32(inode + in::kAccessTime, time);
  le::put32(inode + in::kChangeTime, time);
  le::put32(inode + in::kModificationTime, time);
  le::put16(inode + in::kLinks, links);
  le::put32(inode + in::kUnits, blockBytes / 512);
  le::put32(inode + in::kBlocks, block);
}

// Appends one entry at `offset`; answers the next offset.
uint32_t PutEntry(uint8_t* block, uint32_t offset, uint32_t inode, uint16_t length, const char* name,
                  bool fileTypes) {
  // The caller picks the record length: 8 header bytes plus the name, rounded up to a multiple of
  // 4. "lost+found" needs 18 and takes 20; "." needs 9 and takes 12.
  const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
  le::put32(block + offset + de::kInode, inode);
  le::put16(block + offset + de::kRecordLength, length);
  block[offset + de::kNameLength] = static_cast<uint8_t>(nameLength);
  block[offset + de::kFileType] = fileTypes && inode ? kDirectoryFileType : 0;
  std::memcpy(block + offset + de::kName, name, nameLength);
  return offset + length;
}

}  // namespace

void Ext2fsProcessor::Format() {
  const uint32_t blockBytes = BlockBytes();
  const bool fileTypes = features & kFeatureFileType;
  const uint32_t now = GetCreationTime();

  // 1. Superblock.
  superblock.assign(kSuperblockBytes, 0);
  // Needs the buffer assigned above, and creates the group descriptors that the lambdas below
  // change.
  BuildSuperblock();
  uint8_t* s = superblock.data();
  le::put32(s + sb::kCreatorOs, 0);
  le::put16(s + sb::kMaxMountCount, 20);
  le::put16(s + sb::kErrors, 1);
  le::put32(s + sb::kCheckInterval, 15552000);
  le::put32(s + sb::kReservedBlocks, (usedDataBlocks + freeBlocks) / 20);
  auto descriptor = [&](uint32_t g) { return &groupDescriptors[size_t{g} * kDescriptorBytes]; };
  auto lower = [&](uint32_t g, uint32_t field) {
    uint8_t* d = descriptor(g) + field;
    le::put16(d, static_cast<uint16_t>(le::get16(d) - 1));
  };

  // 2. The two directory blocks right after group 0's metadata.
  const uint32_t rootBlock = firstDataBlock + descriptorBlocks + inodeTableBlocks + 3;
  // One block for the root, one for "lost+found". rootBlock skips the superblock, descriptors, two
  // bitmaps and the table: with firstDataBlock 1, 1 descriptor block and a 100-block table it is
  // 105.
  lower(0, gd::kFreeBlocks);
  lower(0, gd::kFreeBlocks);
  // From here on this is the first block after the allocated run; step 6 marks the blocks below it
  // as used.
  minBlockCount = rootBlock + 2;

  // 3. The journal's blocks, consecutive, skipping the metadata of the groups it crosses.
  if (journalInode >= 0 && GetType() == kFsExt3) {
    // Position gives an entry its role: the double-indirect block if there is one, then the
    // single-indirect blocks, then the data. InitJournalInode and CreateJournal both depend on
    // this order.
    journalBlockList.assign(journalTotalBlocks, 0);
    uint32_t next = minBlockCount;
    uint32_t g = (next - firstDataBlock) / blocksPerGroup;
    for (uint32_t& entry : journalBlockList) {
      if (next >= GroupEnd(g)) {
        if (++g >= groupCount) throw Error(errs::kNoJournalSpace);
        // Jumps over the next group's metadata to its first data block.
        next = InodeTableOf(g) + inodeTableBlocks;
        if (next >= GroupEnd(g)) throw Error(errs::kNoJournalSpace);
      }
      entry = next++;
      lower(g, gd::kFreeBlocks);
    }
    minBlockCount = next;
  }

  // 4. Inodes 1 to 11 are taken; root and "lost+found" are directories.
  for (uint32_t i = 0; i <= reservedInodes; ++i) lower(i / inodesPerGroup, gd::kFreeInodes);
  const uint32_t lostFound = reservedInodes;
  for (uint32_t i : {kRootIndex, lostFound}) {
    uint8_t* d = descriptor(i / inodesPerGroup) + gd::kDirectories;
    le::put16(d, static_cast<uint16_t>(le::get16(d) + 1));
  }

  // 5.
  progressTotal = (blockCount - freeBlocks) * sectorsPerBlock;
  progress(0, progressTotal);

  // 6. Group by group.
  std::vector<uint8_t> work(std::max(kWorkBytes, 2 * blockBytes), 0);
  const uint32_t usedInodes = inodeCount - freeInodes;
  for (uint32_t g = 0; g < groupCount; ++g) {
    std::fill(work.begin(), work.end(), 0);
    InitGroupBlockBitmap(g, work.data());
    const uint32_t start = GroupStart(g), end = GroupEnd(g);
    // InitGroupBlockBitmap has already marked the metadata; this adds the directories and the
    // journal. For a group that starts at or past minBlockCount the loop does nothing.
    for (uint32_t b = start; b < end && b < minBlockCount; ++b)
      work[(b - start) / 8] |= static_cast<uint8_t>(1u << ((b - start) % 8));
    WriteSectors(BlockBitmapOf(g) * sectorsPerBlock, sectorsPerBlock, work.data());

    // Starting from all ones keeps the bits past inodesPerGroup set as padding; then the free
    // inodes are cleared. With 11 in use and at least that many per group, group 0 is cleared from
    // bit 11 on and group 1 from bit 0.
    std::fill(work.begin(), work.begin() + blockBytes, 0xFF);
    const uint32_t first = g * inodesPerGroup;
    for (uint32_t i = std::max(first, usedInodes); i < first + inodesPerGroup; ++i)
      work[(i - first) / 8] &= static_cast<uint8_t>(~(1u << ((i - first) % 8)));
    WriteSectors(InodeBitmapOf(g) * sectorsPerBlock, sectorsPerBlock, work.data());

    std::fill(work.begin(), work.end(), 0);
    // Gives the inode's place in the buffer if this group holds it, else null. With few inodes per
    // group the first eleven spread out: at 8 per group, "lost+found" at index 10 falls in group
    // 1.
    auto slot = [&](uint32_t index) -> uint8_t* {
      return index >= first && index < first + inodesPerGroup ? &work[size_t{index - first} * kInodeBytes]
                                                              : nullptr;
    };
    // Three links: the root's own "." and "..", and the ".." of "lost+found".
    if (uint8_t* inode = slot(kRootIndex)) PutDirectoryInode(inode, kRootMode, 3, rootBlock, blockBytes, now);
    if (journalInode >= 0 && GetType() == kFsExt3)
      if (uint8_t* inode = slot(static_cast<uint32_t>(journalInode))) InitJournalInode(inode);
    if (uint8_t* inode = slot(lostFound)) {
      PutDirectoryInode(inode, kLostFoundMode, 2, rootBlock + 1, blockBytes, now);
      minBlockCount = std::max(minBlockCount, InodeTableOf(g) + inodeTableBlocks);
    }
    const uint32_t pieceSectors = kWorkBytes / sectorSize;
    const uint32_t tableSectors = inodeTableBlocks * sectorsPerBlock;
    for (uint32_t done = 0; done < tableSectors;) {
      const uint32_t n = std::min(pieceSectors, tableSectors - done);
      WriteSectors(InodeTableOf(g) * sectorsPerBlock + done, n, work.data());
      // The inodes filled in above have low indexes and lie in the first piece, which holds 480
      // inodes of 128 bytes. Without this clearing, the following pieces would repeat them.
      if (done == 0) std::fill(work.begin(), work.end(), 0);
      done += n;
    }

    if (g == 0) {
      std::fill(work.begin(), work.end(), 0);
      uint8_t* root = work.data();
      uint32_t at = PutEntry(root, 0, kRootIndex + 1, 12, ".", fileTypes);
      at = PutEntry(root, at, kRootIndex + 1, 12, "..", fileTypes);
      at = PutEntry(root, at, lostFound + 1, 20, "lost+found", fileTypes);
      // An empty entry takes up the rest, because entries must tile the block: 12 + 12 + 20 leaves
      // 980 of 1024 bytes.
      le::put16(root + at + de::kRecordLength, static_cast<uint16_t>(blockBytes - at));
      uint8_t* lf = work.data() + blockBytes;
      at = PutEntry(lf, 0, lostFound + 1, 12, ".", fileTypes);
      at = PutEntry(lf, at, kRootIndex + 1, 12, "..", fileTypes);
      le::put16(lf + at + de::kRecordLength, static_cast<uint16_t>(blockBytes - at));
      WriteSectors(rootBlock * sectorsPerBlock, 2 * sectorsPerBlock, work.data());
    }
    progress(sectorsWritten, progressTotal);
  }

  // 7.
  CreateJournal();
}

// Overwrites the whole slot, whatever it held. The list must still be filled, so this has to run
// before CreateJournal.
void Ext2fsProcessor::InitJournalInode(uint8_t* inode) {
  if (journalBlockList.empty()) throw Error(errs::kNoJournalList);
  const uint32_t blockBytes = BlockBytes();
  const uint32_t now = GetCreationTime();
  const uint32_t jb = counters.journalBlocks;
  // For a journal of 1024 blocks of 1024 bytes the total is 1029, so levels is 5: one
  // double-indirect and four single-indirect blocks ahead of the data.
  const uint32_t levels = journalTotalBlocks - jb;  // D + L1
  std::memset(inode, 0, kInodeBytes);
  le::put16(inode + in::kMode, kJournalMode);
  le::put32(inode + in::kSize, static_cast<uint32_t>(uint64_t{jb} * blockBytes));
  le::put32(inode + in::kSizeHigh, static_cast<uint32_t>((uint64_t{jb} * blockBytes) >> 32));
  le::put32(inode + in::kAccessTime, now);
  le::put32(inode + in::kChangeTime, now);
  le::put32(inode + in::kModificationTime, now);
  le::put16(inode + in::kLinks, 1);
  le::put32(inode + in::kUnits, journalTotalBlocks * (blockBytes / 512));
  uint8_t* pointers = inode + in::kBlocks;
  for (uint32_t i = 0; i < kDirectPointers && i < jb; ++i)
    le::put32(pointers + 4 * i, journalBlockList[levels + i]);
  if (jb > kDirectPointers + pointersPerBlock) {
    le::put32(pointers + 4 * kDirectPointers, journalBlockList[1]);
    le::put32(pointers + 4 * (kDirectPointers + 1), journalBlockList[0]);
  } else if (jb > kDirectPointers) {
    le::put32(pointers + 4 * kDirectPointers, journalBlockList[0]);
  }
  BackUpJournalInode(inode);
}

// The superblock keeps a copy of the journal's pointers for the checker's repairs.
void Ext2fsProcessor::BackUpJournalInode(const uint8_t* inode) {
  uint8_t* s = superblock.data();
  s[sb::kJournalBackupType] = sb::kJournalBackupBlocks;
  std::memcpy(s + sb::kJournalBackup, inode + in::kBlocks, 4 * kPointers);
  // The size follows the pointers, high half first.
  le::put32(s + sb::kJournalBackup + 4 * kPointers, le::get32(inode + in::kSizeHigh));
  le::put32(s + sb::kJournalBackup + 4 * (kPointers + 1), le::get32(inode + in::kSize));
}

// An empty list skips the journal part; the superblock copies are still written.
void Ext2fsProcessor::CreateJournal() {
  const uint32_t blockBytes = BlockBytes();
  // 1. The journal: indirect blocks, its superblock, zeros.
  if (!journalBlockList.empty()) {
    const uint32_t jb = counters.journalBlocks;
    const uint32_t p = pointersPerBlock;
    const uint32_t l1 = jb > kDirectPointers ? (jb - 13) / p + 1 : 0;
    const uint32_t d = jb > kDirectPointers + p ? 1 : 0;
    if (jb > kDirectPointers + p + p * p) throw Error(errs::kJournalIndirect);
    // Checks the formulas above against the total that CalculateParameters stored: for jb 1024 and
    // p 256, 1024 + 4 + 1 = 1029.
    if (jb + l1 + d != journalTotalBlocks) throw Error(errs::kJournalSize);
    const uint32_t* data = journalBlockList.data() + d + l1;
    std::vector<uint8_t> block(blockBytes);
    auto writeBlock = [&](uint32_t where) { WriteSectors(where * sectorsPerBlock, sectorsPerBlock, block.data()); };
    if (d == 1) {
      std::fill(block.begin(), block.end(), 0);
      // The inode points to the first single-indirect block, list entry 1, itself, so this block
      // begins with entry 2: l1 = 4 fills slots 0 to 2.
      for (uint32_t i = 2; i <= l1; ++i) le::put32(&block[4 * (i - 2)], journalBlockList[i]);
      writeBlock(journalBlockList[0]);
    }
    for (uint32_t k = 0; k < l1; ++k) {
      std::fill(block.begin(), block.end(), 0);
      for (uint32_t i = 0; i < p; ++i) {
        // The first 12 data blocks hang directly on the inode. With p 256, k = 3 starts at 780 and
        // stops at jb 1024 after 244 pointers, leaving zeros behind them.
        const uint64_t n = kDirectPointers + uint64_t{k} * p + i;
        if (n >= jb) break;
        le::put32(&block[4 * i], data[n]);
      }
      writeBlock(journalBlockList[d + k]);
    }
    progress(sectorsWritten, progressTotal);

    std::fill(block.begin(), block.end(), 0);
    put32be(&block[js::kMagic], kJournalMagic);
    put32be(&block[js::kBlockType], kJournalSuperblockV2);
    put32be(&block[js::kBlockSize], blockBytes);
    put32be(&block[js::kMaxLength], jb);
    put32be(&block[js::kFirst], 1);
    put32be(&block[js::kSequence], 1);
    // A start of 0 marks an empty log, so a mount finds nothing to replay.
    put32be(&block[js::kStart], 0);
    std::memcpy(&block[js::kUuid], volumeId, sizeof volumeId);
    put32be(&block[js::kUsers], 1);
    writeBlock(data[0]);

    // Zeros go out in runs of adjacent blocks, up to 60 at a time for 1024-byte blocks. The loop
    // starts at 1 to spare the journal superblock just written to data[0].
    const uint32_t runMax = std::max<uint32_t>(1, kWorkBytes / blockBytes);
    std::vector<uint8_t> zeros(size_t{runMax} * blockBytes, 0);
    for (uint32_t i = 1; i < jb;) {
      uint32_t n = 1;
      while (i + n < jb && n < runMax && data[i + n] == data[i] + n) ++n;
      WriteSectors(data[i] * sectorsPerBlock, n * sectorsPerBlock, zeros.data());
      progress(sectorsWritten, progressTotal);
      i += n;
    }
    // data points into this list and must not be used after this; the empty list also keeps
    // another call from writing the journal again.
    journalBlockList.clear();
  }

  // 2-4. Free counts, the boot block and every superblock copy.
  le::put32(&superblock[sb::kFreeBlocks], freeBlocks);
  le::put32(&superblock[sb::kFreeInodes], freeInodes);
  std::vector<uint8_t> block(blockBytes, 0);
  auto withBootBlock = [&] {
    std::fill(block.begin(), block.end(), 0);
    if (bootBlock.size() == kSuperblockOffset) std::copy(bootBlock.begin(), bootBlock.end(), block.begin());
  };
  if (firstDataBlock == 1) {
    withBootBlock();
    WriteSectors(0, sectorsPerBlock, block.data());
  }
  for (uint32_t g = 0; g < groupCount; ++g) {
    if (!GroupHasSuperblockCopy(g)) continue;
    if (g == 0 && blockBytes > kSuperblockOffset) withBootBlock();
    else std::fill(block.begin(), block.end(), 0);
    // Larger blocks hold the boot area and the primary superblock together in block 0, so the
    // superblock goes in at kSuperblockOffset. Copies in other groups sit at the start of their
    // block.
    const uint32_t at = g == 0 && blockBytes > kSuperblockOffset ? kSuperblockOffset : 0;
    std::memcpy(&block[at], superblock.data(), kSuperblockBytes);
    le::put16(&block[at + sb::kGroupNumber], static_cast<uint16_t>(g));
    const uint32_t start = GroupStart(g);
    WriteSectors(start * sectorsPerBlock, sectorsPerBlock, block.data());
    WriteSectors((start + 1) * sectorsPerBlock, descriptorBlocks * sectorsPerBlock, groupDescriptors.data());
    progress(sectorsWritten, progressTotal);
  }

  // 5.
  if (sectorsWritten != progressTotal) throw Error(errs::kCountMismatch);
}

}  // namespace volcore
