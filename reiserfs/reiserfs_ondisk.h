// reiserfs_ondisk.h --- ReiserFS superblock, journal header and tree-node layout
//
// Offsets of every field the module reads or writes, all little-endian. The
// superblock sits at byte 65536 of the partition, at the start of its block;
// tree nodes are one block each.
#pragma once

#include <cstdint>

namespace volcore::reiser {

inline constexpr uint32_t kSuperblockOffset = 65536;  // bytes from the partition start
inline constexpr uint32_t kOldSuperblockOffset = 8192;
inline constexpr uint32_t kReservedBytes = 65536;     // not interpreted, kept or zeroed
inline constexpr uint32_t kSuperblockSize35 = 76;
inline constexpr uint32_t kSuperblockSize36 = 204;

// Superblock fields.
namespace sb {
inline constexpr uint32_t kBlockCount = 0;
inline constexpr uint32_t kFreeBlocks = 4;
inline constexpr uint32_t kRootBlock = 8;
inline constexpr uint32_t kJournalFirst = 12;
inline constexpr uint32_t kJournalDevice = 16;
inline constexpr uint32_t kJournalSize = 20;
inline constexpr uint32_t kJournalTransMax = 24;
inline constexpr uint32_t kJournalMagic = 28;
inline constexpr uint32_t kJournalMaxBatch = 32;
inline constexpr uint32_t kJournalMaxCommitAge = 36;
inline constexpr uint32_t kJournalMaxTransAge = 40;
inline constexpr uint32_t kBlockSize = 44;     // u16
inline constexpr uint32_t kOidMaxSize = 46;    // u16
inline constexpr uint32_t kOidCurSize = 48;    // u16
inline constexpr uint32_t kUmountState = 50;   // u16
inline constexpr uint32_t kMagic = 52;         // 10 bytes
inline constexpr uint32_t kFsState = 62;       // u16
inline constexpr uint32_t kHashCode = 64;      // u32
inline constexpr uint32_t kTreeHeight = 68;    // u16
inline constexpr uint32_t kBitmapCount = 70;   // u16
inline constexpr uint32_t kVersion = 72;       // u16
inline constexpr uint32_t kOldMagic = 20;      // where the oldest layout kept its magic
}  // namespace sb

inline constexpr char kMagic35[] = "ReIsErFs";   // 8 bytes compared
inline constexpr char kMagic36[] = "ReIsEr2Fs";  // 9 bytes compared

// Journal header (the block after the journal) and descriptor blocks.
namespace journal {
inline constexpr uint32_t kLastFlushedId = 0;
inline constexpr uint32_t kFirstUnflushedOffset = 4;
inline constexpr uint32_t kMountId = 8;
inline constexpr uint32_t kHeaderParams = 12;  // copy of the superblock's journal parameters
inline constexpr uint32_t kDescId = 0;
inline constexpr uint32_t kDescLength = 4;
inline constexpr uint32_t kDescMountId = 8;
inline constexpr uint32_t kCommitId = 0;      // a commit block repeats its descriptor's id
inline constexpr uint32_t kCommitLength = 4;  // and length
inline constexpr uint32_t kDescMagicFromEnd = 12;  // "ReIsErLB" at block size - 12
inline constexpr char kDescMagic[] = "ReIsErLB";
// Parameters a fresh journal carries, as the file system's own tools write them.
inline constexpr uint32_t kTransMax = 1024;
inline constexpr uint32_t kMaxBatch = 900;
inline constexpr uint32_t kMaxCommitAge = 30;
}  // namespace journal

// Tree nodes.
namespace node {
inline constexpr uint32_t kHeadSize = 24;   // level, item count, free space, reserved, right key
inline constexpr uint32_t kLevel = 0;
inline constexpr uint32_t kItemCount = 2;
inline constexpr uint32_t kFreeSpace = 4;
inline constexpr uint32_t kRightKey = 8;
inline constexpr uint32_t kKeySize = 16;
inline constexpr uint32_t kChildSize = 8;   // u32 block, u16 used size, u16 reserved
inline constexpr uint32_t kItemHeadSize = 24;
inline constexpr uint16_t kLeafLevel = 1;
inline constexpr uint16_t kMaxLevel = 5;
}  // namespace node

// Item head fields (offsets within the 24-byte head).
namespace item {
inline constexpr uint32_t kKey = 0;
inline constexpr uint32_t kKeyOffset = 8;   // 3.5: u32 offset, u32 uniqueness; 3.6: u64
inline constexpr uint32_t kKeyType35 = 12;  // the 3.5 uniqueness
inline constexpr uint32_t kCountOrFree = 16;
inline constexpr uint32_t kLength = 18;
inline constexpr uint32_t kLocation = 20;
inline constexpr uint32_t kKeyFormat = 22;
// 3.6 key types (top 4 bits of the u64).
inline constexpr uint32_t kTypeStat = 0;
inline constexpr uint32_t kTypeIndirect = 1;
inline constexpr uint32_t kTypeDirect = 2;
inline constexpr uint32_t kTypeDirectory = 3;
// 3.5 uniqueness values.
inline constexpr uint32_t kUniqStat = 0;
inline constexpr uint32_t kUniqIndirect = 0xFFFFFFFE;
inline constexpr uint32_t kUniqDirect = 0xFFFFFFFF;
inline constexpr uint32_t kUniqDirectory = 500;
}  // namespace item

// Stat data.
namespace stat {
inline constexpr uint32_t kSize35 = 32;
inline constexpr uint32_t kSize36 = 44;
inline constexpr uint32_t kMode = 0;        // u16, both forms
inline constexpr uint32_t kLinks35 = 2;     // u16
inline constexpr uint32_t kFileSize35 = 8;  // u32
inline constexpr uint32_t kLinks36 = 4;     // u32
inline constexpr uint32_t kFileSize36 = 8;  // u64
inline constexpr uint32_t kAtime36 = 24;
inline constexpr uint32_t kMtime36 = 28;
inline constexpr uint32_t kCtime36 = 32;
inline constexpr uint32_t kBlocks36 = 36;
}  // namespace stat

// Directory entry heads.
namespace dirent {
inline constexpr uint32_t kHeadSize = 16;
inline constexpr uint32_t kHashOffset = 0;
inline constexpr uint32_t kDirId = 4;
inline constexpr uint32_t kObjectId = 8;
inline constexpr uint32_t kLocation = 12;
inline constexpr uint32_t kState = 14;
inline constexpr uint16_t kVisible = 4;
}  // namespace dirent

}  // namespace volcore::reiser
