// reiserfs_format.cpp --- an empty ReiserFS 3.6 volume: superblock, bitmaps, empty
// journal and a root directory in a single leaf
//
// The journal parameters go into the superblock and into the journal header
// as the file system's own tools write them; with zeros there the checker
// takes the volume for one made by old tools and rewrites the header.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/endian.h"
#include "reiserfs/reiserfs_errors.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;

namespace {

// Writes the journal parameters (superblock bytes 12 .. 43) of a fresh journal
// at `params`; the same 32 bytes follow the journal header's first 12.
void PutJournalParameters(uint8_t* params, uint32_t first, uint32_t size, uint32_t magic) {
  le::put32(params + 0, first);
  le::put32(params + 4, 0);  // journal on this device
  le::put32(params + 8, size);
  le::put32(params + 12, journal::kTransMax);
  le::put32(params + 16, magic);
  le::put32(params + 20, journal::kMaxBatch);
  le::put32(params + 24, journal::kMaxCommitAge);
  le::put32(params + 28, journal::kMaxCommitAge);
}

// The root directory's leaf: its stat data and one directory item with "."
// and "..", names padded to 8 bytes as the file system keeps them.
void BuildRootLeaf(uint8_t* leaf, uint32_t bs, uint32_t time) {
  constexpr uint32_t kDirItemLength = 2 * dirent::kHeadSize + 8 + 8;
  le::put16(leaf + node::kLevel, node::kLeafLevel);
  le::put16(leaf + node::kItemCount, 2);
  le::put16(leaf + node::kFreeSpace, static_cast<uint16_t>(bs - node::kHeadSize - 2 * node::kItemHeadSize -
                                                           stat::kSize36 - kDirItemLength));
  std::memset(leaf + node::kRightKey, 0xFF, node::kKeySize);

  uint8_t* head = leaf + node::kHeadSize;
  le::put32(head + 0, 1);
  le::put32(head + 4, 2);
  le::put64(head + item::kKeyOffset, 0);
  le::put16(head + item::kLength, stat::kSize36);
  le::put16(head + item::kLocation, static_cast<uint16_t>(bs - stat::kSize36));
  le::put16(head + item::kKeyFormat, 1);
  uint8_t* st = leaf + bs - stat::kSize36;
  le::put16(st + stat::kMode, 0x41ED);
  le::put32(st + stat::kLinks36, 3);
  le::put64(st + stat::kFileSize36, kDirItemLength);
  le::put32(st + stat::kAtime36, time);
  le::put32(st + stat::kMtime36, time);
  le::put32(st + stat::kCtime36, time);
  le::put32(st + stat::kBlocks36, 1);

  head += node::kItemHeadSize;
  le::put32(head + 0, 1);
  le::put32(head + 4, 2);
  le::put64(head + item::kKeyOffset, (uint64_t{item::kTypeDirectory} << 60) | 1);
  le::put16(head + item::kCountOrFree, 2);
  le::put16(head + item::kLength, kDirItemLength);
  const uint32_t location = bs - stat::kSize36 - kDirItemLength;
  le::put16(head + item::kLocation, static_cast<uint16_t>(location));
  le::put16(head + item::kKeyFormat, 1);
  uint8_t* dir = leaf + location;
  // Entry 0: "." names the root itself; entry 1: ".." its parent.
  le::put32(dir + dirent::kHashOffset, 1);
  le::put32(dir + dirent::kDirId, 1);
  le::put32(dir + dirent::kObjectId, 2);
  le::put16(dir + dirent::kLocation, 40);
  le::put16(dir + dirent::kState, dirent::kVisible);
  uint8_t* e1 = dir + dirent::kHeadSize;
  le::put32(e1 + dirent::kHashOffset, 2);
  le::put32(e1 + dirent::kDirId, 0);
  le::put32(e1 + dirent::kObjectId, 1);
  le::put16(e1 + dirent::kLocation, 32);
  le::put16(e1 + dirent::kState, dirent::kVisible);
  std::memcpy(dir + 32, "..", 2);
  std::memcpy(dir + 40, ".", 1);
}

}  // namespace

void ReiserFSProcessor::Format() {
  const uint32_t bs = BlockSize();
  const uint32_t bpb = BitsPerBitmap();
  const uint32_t ss = sectorSize;
  progressTotal = sectorsPerBlock * (blockCount - freeBlocks);
  progress(0, progressTotal);
  auto report = [&] { progress(sectorsWritten, progressTotal); };

  std::vector<uint8_t> buffer(kReservedBytes);
  WriteSectors(0, sbBlock * sectorsPerBlock, buffer.data());
  report();

  uint8_t* s = buffer.data();
  const uint32_t magic = le::get32(volumeId) | 1;
  le::put32(s + sb::kBlockCount, blockCount);
  le::put32(s + sb::kFreeBlocks, freeBlocks);
  le::put32(s + sb::kRootBlock, firstAfterJournal);
  PutJournalParameters(s + sb::kJournalFirst, sbBlock + 2, firstAfterJournal - sbBlock - 3, magic);
  le::put16(s + sb::kBlockSize, static_cast<uint16_t>(bs));
  le::put16(s + sb::kOidMaxSize, static_cast<uint16_t>((bs - kSuperblockSize36) / 8 * 2));
  le::put16(s + sb::kOidCurSize, 2);
  le::put16(s + sb::kUmountState, 1);
  std::memcpy(s + sb::kMagic, kMagic36, 9);
  le::put32(s + sb::kHashCode, 3);
  le::put16(s + sb::kTreeHeight, 2);
  le::put16(s + sb::kBitmapCount, static_cast<uint16_t>(BitmapCount()));
  le::put16(s + sb::kVersion, 2);
  le::put32(s + kSuperblockSize36, 1);
  le::put32(s + kSuperblockSize36 + 4, 3);

  uint8_t* bitmap = buffer.data() + bs;
  std::memset(bitmap, 0xFF, bs);
  for (uint32_t i = firstAfterJournal + 1; i < std::min(blockCount, bpb); ++i)
    bitmap[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));

  const uint32_t first = sbBlock * sectorsPerBlock;
  const uint32_t journalEnd = firstAfterJournal * sectorsPerBlock;
  const uint32_t headerSector = journalEnd - sectorsPerBlock;
  uint32_t at = first;
  uint32_t n = std::min(kReservedBytes / ss, headerSector - at);
  WriteSectors(at, n, buffer.data());
  report();
  at += n;
  std::memset(buffer.data(), 0, 2 * bs);
  while (at < headerSector) {
    n = std::min(kReservedBytes / ss, headerSector - at);
    WriteSectors(at, n, buffer.data());
    report();
    at += n;
  }
  // The journal header: nothing flushed yet, the parameters repeated.
  PutJournalParameters(buffer.data() + journal::kHeaderParams, sbBlock + 2, firstAfterJournal - sbBlock - 3,
                       magic);
  WriteSectors(headerSector, sectorsPerBlock, buffer.data());
  report();
  std::memset(buffer.data(), 0, bs);

  BuildRootLeaf(buffer.data(), bs, GetCreationTime());
  WriteSectors(journalEnd, sectorsPerBlock, buffer.data());
  report();

  for (uint64_t base = bpb; base < blockCount; base += bpb) {
    std::memset(buffer.data(), 0, bs);
    buffer[0] = 1;
    for (uint64_t i = blockCount - base; i < bpb; ++i) buffer[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    WriteSectors(static_cast<uint32_t>(base) * sectorsPerBlock, sectorsPerBlock, buffer.data());
    report();
  }
  if (sectorsWritten != progressTotal) throw Error(reiser_errors::kCountMismatch);
}

}  // namespace volcore
