// ext2_open.cpp --- open an ext2/ext3 volume: superblock validation
//
// Notes: the order of the tests decides the answer. Everything that says "not
// this kind" (Invalid format, so detection moves on) comes before what says
// "this kind, but not usable" (ErrorInSuperblock): a journalled volume must
// reach the ext3 processor, and a damaged size must not hide a foreign volume.
#include <algorithm>

#include "ext2fs/ext2_ondisk.h"
#include "ext2fs/ext2_processor.h"
#include "library/endian.h"

namespace volcore {

using namespace ext2;

void Ext2fsProcessor::Open() {
  // 1-2. Bytes 1024..2047 hold the superblock.
  const uint32_t last = 2047 / sectorSize;
  if (partitionSectors <= last) throw InvalidFileSystem();
  const uint32_t first = kSuperblockOffset / sectorSize;
  std::vector<uint8_t> sectors(size_t{last - first + 1} * sectorSize);
  const uint32_t bound = sectorCount;
  sectorCount = partitionSectors;
  ReadSectors(first, last - first + 1, sectors.data());
  sectorCount = bound;
  superblock.assign(sectors.begin() + (kSuperblockOffset - first * sectorSize),
                    sectors.begin() + (kSuperblockOffset - first * sectorSize) + kSuperblockBytes);
  const uint8_t* s = superblock.data();
  auto field = [&](uint32_t offset) { return le::get32(s + offset); };

  // 3. Magic and block size.
  if (le::get16(s + sb::kMagic) != kMagic) throw InvalidFileSystem();
  const uint32_t logBlock = field(sb::kLogBlockSize);
  if (logBlock > 2) throw InvalidFileSystem();
  const uint32_t blockBytes = 1024u << logBlock;
  if (blockBytes % sectorSize) throw InvalidFileSystem();
  sectorsPerBlock = blockBytes / sectorSize;
  pointersPerBlock = blockBytes / 4;
  if (field(sb::kBlockCount) == 0) throw InvalidFileSystem();
  blockCount = field(sb::kBlockCount);
  const uint64_t fsSectors = uint64_t{blockCount} * sectorsPerBlock;
  // A volume of this kind that is refused below still shows its block size
  // and name; it is imaged sector by sector all the same.
  std::copy_n(s + sb::kVolumeName, kVolumeNameBytes, label);
  auto refuse = [&](const ErrorEntry& entry) {
    ErrorInSuperblock e(entry);
    e.sectorsPerBlock = sectorsPerBlock;
    std::copy_n(label, sizeof e.label, e.label);
    return e;
  };

  // 4-5. The revision decides which fields exist; a journal device is no volume.
  const bool dynamic = field(sb::kRevision) != 0;
  const uint8_t kind = GetType();
  const uint32_t incompat = field(sb::kIncompat);
  if (incompat & kIncompatJournalDevice) {
    if (kind != kFsExt3) throw InvalidFileSystem();
    throw refuse(fsSectors > partitionSectors ? ErrInvalidPartitionSize : ErrUnsupportedFsVersion);
  }

  // 6-8. Reserved inodes, group sizes, inode size.
  const uint32_t firstInode = dynamic ? field(sb::kFirstInode) : 11;
  if (firstInode < 11) throw InvalidFileSystem();
  reservedInodes = firstInode - 1;
  blocksPerGroup = field(sb::kBlocksPerGroup);
  inodesPerGroup = field(sb::kInodesPerGroup);
  if (blocksPerGroup == 0 || blocksPerGroup > 8 * blockBytes || inodesPerGroup == 0 ||
      inodesPerGroup > 8 * blockBytes)
    throw InvalidFileSystem();
  const uint32_t inodeBytes = dynamic ? le::get16(s + sb::kInodeSize) : kInodeBytes;
  if (inodeBytes < kInodeBytes) throw InvalidFileSystem();
  inodesPerBlock = blockBytes / inodeBytes;
  if (inodesPerBlock == 0 || inodesPerGroup % inodesPerBlock) throw InvalidFileSystem();
  inodeTableBlocks = inodesPerGroup / inodesPerBlock;

  // 9-10. Groups, inodes and the room a group needs for its metadata.
  firstDataBlock = field(sb::kFirstDataBlock);
  if (firstDataBlock >= blockCount) throw InvalidFileSystem();
  groupCount = (blockCount - firstDataBlock - 1) / blocksPerGroup + 1;
  inodeCount = field(sb::kInodeCount);
  if (uint64_t{inodesPerGroup} * groupCount != inodeCount || inodeCount <= reservedInodes)
    throw InvalidFileSystem();
  descriptorBlocks = (groupCount - 1) / (blockBytes / kDescriptorBytes) + 1;
  if (uint64_t{inodeTableBlocks} + descriptorBlocks + 3 >=
      std::min(blocksPerGroup, blockCount - firstDataBlock))
    throw InvalidFileSystem();

  // 11. The journal: ext2 leaves journalled volumes to ext3, ext3 wants one.
  const uint32_t compat = field(sb::kCompat);
  journalInode = -1;
  if (compat & kCompatHasJournal) {
    if (kind != kFsExt3) throw InvalidFileSystem();
    const uint32_t inode = field(sb::kJournalInode);
    const uint32_t device = field(sb::kJournalDevice);
    if (inode == 0 && device == 0) throw InvalidFileSystem();
    if (inode != 0) {
      if (device != 0) throw InvalidFileSystem();
      if ((inode != kDefaultJournalIndex + 1 && inode <= reservedInodes) || inode > inodeCount)
        throw InvalidFileSystem();
      journalInode = static_cast<int32_t>(inode - 1);
    }
  } else if (kind == kFsExt3) {
    throw InvalidFileSystem();
  }

  // 12-14. Ours, but maybe not usable.
  if (fsSectors > partitionSectors) throw refuse(ErrInvalidPartitionSize);
  const bool oneKiB = blockBytes == 1024;
  if (firstDataBlock != (oneKiB ? 1u : 0u) || field(sb::kLogFragmentSize) != logBlock ||
      field(sb::kFragmentsPerGroup) != blocksPerGroup || field(sb::kRevision) > 1 ||
      inodeBytes != kInodeBytes || (compat & ~kCompatHasJournal) ||
      (incompat & ~(kIncompatFileType | kIncompatRecover)) ||
      (field(sb::kRoCompat) & ~(kRoCompatSparseSuper | kRoCompatLargeFile)) ||
      field(sb::kCreatorOs) != 0)
    throw refuse(ErrUnsupportedFsVersion);
  if (incompat & kIncompatRecover) throw refuse(ErrJournal);

  // 15. What the later steps take from the superblock.
  sectorCount = static_cast<uint32_t>(fsSectors);
  const uint32_t roCompat = field(sb::kRoCompat);
  features = ((incompat & kIncompatFileType) ? kFeatureFileType : 0) |
             ((roCompat & kRoCompatSparseSuper) ? kFeatureSparse : 0) |
             ((roCompat & kRoCompatLargeFile) ? kFeatureLargeFile : 0);
  reservedInodeBlocks = (reservedInodes - 1) / inodesPerBlock + 1;
  freeInodes = field(sb::kFreeInodes);
  freeBlocks = field(sb::kFreeBlocks);
  std::copy_n(s + sb::kUuid, sizeof volumeId, volumeId);
}

}  // namespace volcore
