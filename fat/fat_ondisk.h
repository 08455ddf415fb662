// fat_ondisk.h --- on-disk layout of FAT boot sectors, FSInfo and directory entries
//
// Offsets into a 512-byte sector or a 32-byte directory entry. Every field is
// read and written through library/endian.h at these offsets.
#pragma once

#include <cstdint>

namespace volcore::fatdisk {

inline constexpr uint32_t kSectorBytes = 512;

// Boot sector, common part (BPB).
inline constexpr uint32_t kBsJump = 0;              // 0xEB xx 0x90 or 0xE9 xx xx
inline constexpr uint32_t kBsOemName = 3;           // 8 bytes
inline constexpr uint32_t kBsBytesPerSector = 11;   // u16
inline constexpr uint32_t kBsSectorsPerCluster = 13;  // u8
inline constexpr uint32_t kBsReservedSectors = 14;  // u16
inline constexpr uint32_t kBsFatCount = 16;         // u8
inline constexpr uint32_t kBsRootEntries = 17;      // u16, 0 on FAT32
inline constexpr uint32_t kBsTotalSectors16 = 19;   // u16
inline constexpr uint32_t kBsMedia = 21;            // u8
inline constexpr uint32_t kBsFatSectors16 = 22;     // u16, 0 on FAT32
inline constexpr uint32_t kBsSectorsPerTrack = 24;  // u16
inline constexpr uint32_t kBsHeads = 26;            // u16
inline constexpr uint32_t kBsHiddenSectors = 28;    // u32
inline constexpr uint32_t kBsTotalSectors32 = 32;   // u32
inline constexpr uint32_t kBsSignature = 510;       // u16 0xAA55
inline constexpr uint16_t kBootSignature = 0xAA55;

// FAT12/16 extended BPB.
inline constexpr uint32_t kBs16Drive = 36;          // u8
inline constexpr uint32_t kBs16Reserved = 37;       // u8
inline constexpr uint32_t kBs16ExtSignature = 38;   // u8 0x29
inline constexpr uint32_t kBs16Serial = 39;         // u32
inline constexpr uint32_t kBs16Label = 43;          // 11 bytes
inline constexpr uint32_t kBs16TypeName = 54;       // 8 bytes
inline constexpr uint32_t kBs16Code = 62;           // boot code up to 510
inline constexpr uint32_t kBs16CodeBytes = 448;
inline constexpr uint32_t kBs16BpbEnd = 62;         // bytes 11..61 are the BPB and extended BPB

// FAT32 BPB and extended BPB.
inline constexpr uint32_t kBs32FatSectors = 36;     // u32
inline constexpr uint32_t kBs32ExtFlags = 40;       // u16: bits 0-3 active FAT, bit 7 no mirroring
inline constexpr uint32_t kBs32Version = 42;        // u16
inline constexpr uint32_t kBs32RootCluster = 44;    // u32
inline constexpr uint32_t kBs32FsInfoSector = 48;   // u16
inline constexpr uint32_t kBs32BackupBoot = 50;     // u16
inline constexpr uint32_t kBs32Drive = 64;          // u8
inline constexpr uint32_t kBs32Reserved = 65;       // u8
inline constexpr uint32_t kBs32ExtSignature = 66;   // u8 0x29
inline constexpr uint32_t kBs32Serial = 67;         // u32
inline constexpr uint32_t kBs32Label = 71;          // 11 bytes
inline constexpr uint32_t kBs32TypeName = 82;       // 8 bytes
inline constexpr uint32_t kBs32Code = 90;           // boot code up to 510
inline constexpr uint32_t kBs32CodeBytes = 420;
inline constexpr uint32_t kBs32BpbEnd = 90;         // bytes 11..89

inline constexpr uint8_t kExtSignature = 0x29;
inline constexpr uint8_t kMediaFixed = 0xF8;
inline constexpr uint8_t kDriveFixed = 0x80;

// FAT32 FSInfo sector.
inline constexpr uint32_t kFsiLeadSignature = 0;    // u32 0x41615252
inline constexpr uint32_t kFsiStructSignature = 484;  // u32 0x61417272
inline constexpr uint32_t kFsiFreeCount = 488;      // u32
inline constexpr uint32_t kFsiNextFree = 492;       // u32
inline constexpr uint32_t kFsiTrailSignature = 510; // u16 0xAA55
inline constexpr uint32_t kFsiLeadValue = 0x41615252;
inline constexpr uint32_t kFsiStructValue = 0x61417272;

// Directory entry.
inline constexpr uint32_t kDirEntryBytes = 32;
inline constexpr uint32_t kEntriesPerSector = kSectorBytes / kDirEntryBytes;
inline constexpr uint32_t kDirName = 0;             // 11 bytes, 8.3 blank-padded
inline constexpr uint32_t kDirNameBytes = 11;
inline constexpr uint32_t kDirAttributes = 11;      // u8
inline constexpr uint32_t kDirNtReserved = 12;      // u8
inline constexpr uint32_t kDirCreateTenths = 13;    // u8
inline constexpr uint32_t kDirCreateTime = 14;      // u16
inline constexpr uint32_t kDirCreateDate = 16;      // u16
inline constexpr uint32_t kDirAccessDate = 18;      // u16
inline constexpr uint32_t kDirClusterHigh = 20;     // u16, FAT32 only
inline constexpr uint32_t kDirWriteTime = 22;       // u16
inline constexpr uint32_t kDirWriteDate = 24;       // u16
inline constexpr uint32_t kDirClusterLow = 26;      // u16
inline constexpr uint32_t kDirFileSize = 28;        // u32
static_assert(kDirFileSize + 4 == kDirEntryBytes);

inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrLongName = 0x0F;
inline constexpr uint8_t kEntryEnd = 0x00;
inline constexpr uint8_t kEntryDeleted = 0xE5;

// Table entry values after widening (12-bit values above 0xFF6 get 0xF000 added).
inline constexpr uint32_t kFat16Bad = 0xFFF7;
inline constexpr uint32_t kFat16EndMin = 0xFFF8;
inline constexpr uint32_t kFat16End = 0xFFFF;
inline constexpr uint32_t kFat32Mask = 0x0FFFFFFF;
inline constexpr uint32_t kFat32Bad = 0x0FFFFFF7;
inline constexpr uint32_t kFat32EndMin = 0x0FFFFFF8;
inline constexpr uint32_t kFat32End = 0x0FFFFFFF;

// Cluster-count boundaries of the variants (the counts every FAT driver uses).
inline constexpr uint32_t kFat12MaxClusters = 4084;   // fewer than 4085: 12-bit entries
inline constexpr uint32_t kFat16MaxClusters = 65524;  // fewer than 65525: 16-bit entries
inline constexpr uint32_t kFat32MaxClusters = 0x0FFFFFEE;

}  // namespace volcore::fatdisk
