// reiserfs_open.cpp --- ReiserFS processor object: creation, Open and the partition record
#include <cstring>
#include <vector>

#include "generic/linux_record.h"
#include "library/bitmap_rank.h"
#include "library/endian.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;

ReiserFSProcessor::ReiserFSProcessor() = default;
ReiserFSProcessor::~ReiserFSProcessor() = default;

FSProcessor* CreateReiserFSProcessor() { return new ReiserFSProcessor(); }

// Each path ends in a throw, and Open relies on that: it calls this where it has no superblock to
// go on with, leaving superblockSize unset.
void ReiserFSProcessor::ProbeOldSuperblock() {
  // The layout before 3.5 kept its superblock at 8 KiB: recognised so that
  // the user learns why the volume is imaged sector by sector.
  const uint32_t ss = sectorSize;
  // Enough sectors for the 204 bytes of the larger superblock form, the last being byte 203: one
  // sector of 512 bytes.
  const uint32_t sectors = 203 / ss + 1;
  if (kOldSuperblockOffset % ss != 0 || partitionSectors < kOldSuperblockOffset / ss + sectors)
    throw InvalidFileSystem();
  std::vector<uint8_t> buffer(uint64_t{sectors} * ss);
  ReadSectors(kOldSuperblockOffset / ss, sectors, buffer.data());
  // The magic is looked for at both places, bytes 52 and 20; either one gives the
  // unsupported-version error instead of "not this file system".
  if (std::memcmp(buffer.data() + sb::kMagic, kMagic35, 8) == 0 ||
      std::memcmp(buffer.data() + sb::kOldMagic, kMagic35, 8) == 0)
    throw ErrorInSuperblock(ErrUnsupportedFsVersion);
  throw InvalidFileSystem();
}

void ReiserFSProcessor::Open() {
  const uint32_t ss = sectorSize;
  const uint32_t sectors = 203 / ss + 1;
  // A partition too short for a superblock at 64 KiB may still hold one at 8 KiB.
  if (kSuperblockOffset % ss != 0 || partitionSectors < kSuperblockOffset / ss + sectors)
    ProbeOldSuperblock();
  std::vector<uint8_t> buffer(uint64_t{sectors} * ss);
  ReadSectors(kSuperblockOffset / ss, sectors, buffer.data());
  const uint8_t* s = buffer.data();

  uint32_t superblockSize;
  const uint16_t version = le::get16(s + sb::kVersion);
  if (std::memcmp(s + sb::kMagic, kMagic35, 8) == 0) {
    if (version != 0) throw InvalidFileSystem();
    superblockSize = kSuperblockSize35;
  } else if (std::memcmp(s + sb::kMagic, kMagic36, 9) == 0) {
    if (version != 0 && version != 2) throw ErrorInSuperblock(ErrUnsupportedFsVersion);
    superblockSize = kSuperblockSize36;
  } else {
    ProbeOldSuperblock();
  }

  const uint32_t blockSize = le::get16(s + sb::kBlockSize);
  // The minimum also rejects a stored 0, which would pass the remainder test and then make spb a
  // zero divisor.
  if (blockSize % ss != 0 || blockSize < 4096) throw InvalidFileSystem();
  const uint32_t spb = blockSize / ss;
  // The superblock has to start a block. With 512-byte sectors it is at sector 128: 4096-byte
  // blocks (spb 8) pass, 12288-byte ones (spb 24) leave 8 and fail.
  if ((kSuperblockOffset / ss) % spb != 0) throw InvalidFileSystem();
  sectorsPerBlock = spb;
  sbBlock = kSuperblockOffset / blockSize;

  const uint32_t journalFirst = le::get32(s + sb::kJournalFirst);
  if (journalFirst != sbBlock + 2) throw InvalidFileSystem();
  const uint32_t oidMax = le::get16(s + sb::kOidMaxSize);
  // The object id map fills the rest of the superblock's block in 4-byte entries: at most (4096 -
  // 204) / 4 = 973 for a 3.6 volume with 4 KiB blocks.
  if (oidMax > (blockSize - superblockSize) / 4 || le::get16(s + sb::kOidCurSize) > oidMax)
    throw InvalidFileSystem();

  const uint32_t count = le::get32(s + sb::kBlockCount);
  journalSize = le::get32(s + sb::kJournalSize);
  // The first test keeps the subtraction from wrapping, and subtracting avoids overflow in
  // journalFirst + journalSize. Passing both means firstAfterJournal is at most the block count.
  if (count <= journalFirst || count - journalFirst <= journalSize) throw InvalidFileSystem();
  // BitmapCount works from blockCount and sectorsPerBlock, so both must be set before the next
  // test.
  blockCount = count;
  if (le::get16(s + sb::kBitmapCount) != BitmapCount()) throw InvalidFileSystem();
  firstAfterJournal = journalFirst + journalSize + 1;
  if (firstAfterJournal > BitsPerBitmap()) throw InvalidFileSystem();

  rootBlock = le::get32(s + sb::kRootBlock);
  // Later bitmap blocks sit at multiples of BitsPerBitmap, so the root cannot be there.
  if (rootBlock < firstAfterJournal || rootBlock >= blockCount || rootBlock % BitsPerBitmap() == 0)
    throw InvalidFileSystem();
  freeBlocks = le::get32(s + sb::kFreeBlocks);

  // Dividing here ensures that the product below stays within partitionSectors.
  if (partitionSectors / spb < blockCount) throw ErrorInSuperblock(ErrInvalidPartitionSize);
  sectorCount = blockCount * spb;
}

LinuxScanCounters ReiserFSProcessor::Counters() const {
  LinuxScanCounters c = counters;
  c.journalBlocks = journalSize;
  c.minimumSectors = endOfUsed * sectorsPerBlock;
  return c;
}

void ReiserFSProcessor::TakeCounters(const PartitionInformation& record) {
  counters.Load(record);
  endOfUsed = counters.minimumSectors / sectorsPerBlock;
}

void ReiserFSProcessor::SavePartitionInfo(PartitionInformation& out) {
  FSProcessor::SavePartitionInfo(out);
  Counters().Save(out);
}

void ReiserFSProcessor::LoadPartitionInfo(const PartitionInformation& in) {
  FSProcessor::LoadPartitionInfo(in);
  // The block sizes Open accepts: at least 4096 bytes, dividing the
  // superblock's offset. A record from a damaged archive may say anything.
  const uint64_t blockBytes = uint64_t{sectorsPerBlock} * sectorSize;
  // Must precede TakeCounters and the sbBlock line, which divide by sectorsPerBlock; a zero there
  // gives blockBytes 0 and is refused.
  if (blockBytes < 4096 || blockBytes > kSuperblockOffset || kSuperblockOffset % blockBytes != 0)
    throw Error(ErrBadPartitionInfo);
  TakeCounters(in);
  journalSize = in.module68;
  sbBlock = kSuperblockOffset / sectorsPerBlock / sectorSize;
}

// Dereferences usedBlockRank, so the index must exist before Rank or Select is called.
uint32_t ReiserFSProcessor::Rank(uint32_t block) const { return RankBelow(*usedBlockRank, block); }

uint32_t ReiserFSProcessor::Select(uint32_t rank) const { return SelectNth(*usedBlockRank, rank); }

void ReiserFSProcessor::ReadBlocks(const uint32_t* blocks, uint32_t count, void* buffer) {
  TransferBlockRuns(*this, kTransferRead, blocks, count, buffer);
}

void ReiserFSProcessor::WriteBlocks(const uint32_t* blocks, uint32_t count, const void* buffer) {
  TransferBlockRuns(*this, kTransferWrite, blocks, count, const_cast<void*>(buffer));
}

}  // namespace volcore
