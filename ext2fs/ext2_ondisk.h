// ext2_ondisk.h --- ext2/ext3 on-disk offsets: superblock, group descriptor,
// inode, directory entry and journal superblock
//
// Fields are read from byte images through le:: (the journal superblock is
// big-endian); nothing here is a struct laid over a buffer.
#pragma once

#include <cstdint>

namespace volcore::ext2 {

// The superblock: 1024 bytes at byte 1024 of the volume.
inline constexpr uint32_t kSuperblockOffset = 1024;
inline constexpr uint32_t kSuperblockBytes = 1024;
namespace sb {
inline constexpr uint32_t kInodeCount = 0, kBlockCount = 4, kReservedBlocks = 8, kFreeBlocks = 12,
                          kFreeInodes = 16, kFirstDataBlock = 20, kLogBlockSize = 24,
                          kLogFragmentSize = 28, kBlocksPerGroup = 32, kFragmentsPerGroup = 36,
                          kInodesPerGroup = 40, kMagic = 56, kCreatorOs = 72, kRevision = 76,
                          kFirstInode = 84, kInodeSize = 88, kGroupNumber = 90, kCompat = 92,
                          kIncompat = 96, kRoCompat = 100, kUuid = 104, kVolumeName = 120,
                          kJournalInode = 224, kJournalDevice = 228;
inline constexpr uint32_t kMountTime = 44, kWriteTime = 48, kMountCount = 52, kMaxMountCount = 54,
                          kState = 58, kErrors = 60, kLastCheck = 64, kCheckInterval = 68,
                          kJournalUuid = 208, kJournalBackupType = 253, kJournalBackup = 268;
// The journal inode's block pointers, high size and size, kept for repair.
inline constexpr uint32_t kJournalBackupBytes = 17 * 4;
inline constexpr uint8_t kJournalBackupBlocks = 1;
}  // namespace sb
inline constexpr uint16_t kMagic = 0xEF53;
inline constexpr uint32_t kVolumeNameBytes = 16;

inline constexpr uint32_t kCompatHasJournal = 0x4;
inline constexpr uint32_t kIncompatFileType = 0x2;
inline constexpr uint32_t kIncompatRecover = 0x4;
inline constexpr uint32_t kIncompatJournalDevice = 0x8;
inline constexpr uint32_t kRoCompatSparseSuper = 0x1;
inline constexpr uint32_t kRoCompatLargeFile = 0x2;

// The processor's `features` word (also the record's flags bits).
inline constexpr uint32_t kFeatureSparse = 0x2;
inline constexpr uint32_t kFeatureFileType = 0x4;
inline constexpr uint32_t kFeatureLargeFile = 0x8;

// Group descriptor, 32 bytes.
inline constexpr uint32_t kDescriptorBytes = 32;
namespace gd {
inline constexpr uint32_t kBlockBitmap = 0, kInodeBitmap = 4, kInodeTable = 8, kFreeBlocks = 12,
                          kFreeInodes = 14, kDirectories = 16;
}  // namespace gd

// Inode, 128 bytes.
inline constexpr uint32_t kInodeBytes = 128;
namespace in {
inline constexpr uint32_t kMode = 0, kSize = 4, kAccessTime = 8, kChangeTime = 12,
                          kModificationTime = 16, kFlags = 32, kDeletionTime = 20, kLinks = 26, kUnits = 28,
                          kBlocks = 40, kFileAcl = 104, kSizeHigh = 108, kFragment = 112,
                          kFragmentNumber = 116, kFragmentSize = 117;
}  // namespace in
inline constexpr uint32_t kDirectPointers = 12;
inline constexpr uint32_t kPointers = 15;
inline constexpr uint16_t kModeKindMask = 0xF000;
inline constexpr uint16_t kModeFifo = 0x1000, kModeCharDevice = 0x2000, kModeDirectory = 0x4000,
                          kModeBlockDevice = 0x6000, kModeRegular = 0x8000, kModeSymlink = 0xA000,
                          kModeSocket = 0xC000;
// The largest link count, also the mark of an inode whose entries all matched.
inline constexpr uint32_t kSettledLinks = 32000;

// Directory-entry type codes, by the inode's mode.
inline constexpr uint32_t kEntryTypeSymlink = 7;
inline uint32_t EntryTypeOf(uint16_t mode) {
  switch (mode & kModeKindMask) {
    case kModeRegular: return 1;
    case kModeDirectory: return 2;
    case kModeCharDevice: return 3;
    case kModeBlockDevice: return 4;
    case kModeFifo: return 5;
    case kModeSocket: return 6;
    case kModeSymlink: return kEntryTypeSymlink;
    default: return 0;
  }
}

// Inode indexes (inode number - 1) with a fixed role.
inline constexpr uint32_t kBadBlocksIndex = 0;
inline constexpr uint32_t kRootIndex = 1;
inline constexpr uint32_t kModeAllowedIndex = 4;
inline constexpr uint32_t kDefaultJournalIndex = 7;

// Directory entry header.
namespace de {
inline constexpr uint32_t kInode = 0, kRecordLength = 4, kNameLength = 6, kFileType = 7, kName = 8;
}  // namespace de

// Journal superblock, big-endian, at the start of the journal's first block.
namespace js {
inline constexpr uint32_t kMagic = 0, kBlockType = 4, kBlockSize = 12, kMaxLength = 16, kFirst = 20,
                          kSequence = 24, kStart = 28, kUuid = 48, kUsers = 64;
}  // namespace js
inline constexpr uint32_t kJournalMagic = 0xC03B3998;
inline constexpr uint32_t kJournalSuperblockV1 = 3, kJournalSuperblockV2 = 4;

inline uint32_t get32be(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void put32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace volcore::ext2
