// partition_info.h --- PartitionInformation and FormatParameters, the records
// that carry partitions and layout requests between engine, processors and archive
//
// In memory the pointer fields are pointer-sized; stored, both records keep
// their fixed little-endian layouts (264 and 104 bytes) and are written and
// read field by field at the offsets below (SavePartitionRecord & co.), never
// by copying the struct. Pointer fields are stored as 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/base/error.h"

namespace volcore {

class simpledisk;

// The caller's cancel byte: set by the user interface's thread, read by the
// engine's after each sector transfer.
using CancelByte = std::atomic<uint8_t>;

// Progress callback of copies and formats: (done, total).
using ProgressCallback = void (*)(uint32_t done, uint32_t total);

// A partition with no drive letter in a family, or no number in a scheme
// (holders, restore options, archive records).
inline constexpr uint8_t kNoLetter = 0x7F;
inline constexpr uint32_t kNoNumber = 0xFFFF;

// File-system kinds.
inline constexpr uint8_t kFsNone = 0;
inline constexpr uint8_t kFsReiser = 1;
inline constexpr uint8_t kFsExt3 = 2;
inline constexpr uint8_t kFsExt2 = 3;
inline constexpr uint8_t kFsNtfs = 4;
inline constexpr uint8_t kFsFat16 = 5;  // FAT12 and FAT16
inline constexpr uint8_t kFsFat32 = 6;
inline constexpr uint8_t kFsLinuxSwap = 7;
inline constexpr uint8_t kFsKindCount = 9;  // kinds 0..8

// `flags` bits.
inline constexpr uint32_t kPartitionFat12 = 0x1;

// One partition and the results of scanning its file system. "module" fields
// have one meaning per file-system kind (noted FAT / NTFS; Linux modules
// define theirs); the number in the name is the stored offset.
struct PartitionInformation {
  simpledisk* device;          // 0: memory only
  uint32_t sectorSize;         // 4
  uint32_t startSector;        // 8
  uint32_t sectorCount;        // 12: partition size; 0 is "Invalid partition size"
  uint32_t bootSectorAddress;  // 16: absolute sector of a further boot record; 0 none
  CancelByte* cancelFlag;      // 20: memory only
  uint8_t kind;                // 24
  uint8_t detect;              // 25: open by detection, `kind` as hint
  const ErrorEntry* error;     // 28: last failed scan; memory only
  uint32_t fsSectors;          // 32: sectors covered by the file system
  uint32_t sectorsPerBlock;    // 36
  uint32_t blockCount;         // 40
  uint32_t freeBlocks;         // 44
  uint32_t module48;           // 48: FAT reserved sectors; NTFS MFT first-run records x spc;
                               //     ext2/ext3 inode size
  uint32_t flags;              // 52: bit 0 FAT12; option bits 2, 4, 8 (ext2/ext3: sparse
                               //     superblocks, file types, large files)
  uint32_t module56;           // 56: FAT sectors per FAT; ext2/ext3 inode count
  uint8_t module60;            // 60: FAT number of FATs
  uint32_t module64;           // 64: FAT12/16 root directory sectors; ext2/ext3 free inodes
  uint32_t module68;           // 68: FAT root entries in use + 1; Linux journal blocks
  uint32_t module72;           // 72: NTFS file record size in bytes
  uint32_t module76;           // 76: NTFS number of MFT records
  uint32_t module80;           // 80: ext2/ext3 bytes per inode
  uint8_t label[64];           // 84
  uint8_t volumeId[16];        // 148: NTFS: 8-byte serial, 8 zero bytes
  uint8_t checked;             // 164: holds the results of a full check
  uint64_t dataBytes;          // 168
  uint32_t badBlocks;          // 176
  uint32_t module180;          // 180: NTFS unused MFT records
  uint32_t fileCount;          // 184
  uint32_t directoryCount;     // 188
  uint32_t module192;          // 192: NTFS extra hard links
  // 196: six u32 of the Linux modules (LinuxScanCounters); NTFS keeps its
  // $LogFile clusters in the last one ([5], offset 216).
  uint32_t module196[6];
  uint32_t module220;          // 220: Linux minimum file-system sectors
  // 224: FAT clusters needed with 1, 2, 4 .. 128 sectors per cluster;
  // NTFS used clusters in [0] and, in the low byte of [1] (offset 228),
  // 1 = backup boot sector in the middle cluster; ext2/ext3 used data
  // blocks in [0], journal blocks with their indirect blocks in [1], and 1
  // when a file is larger than 4 GiB in the low byte of [2] (offset 232).
  uint32_t module224[8];
  uint8_t module256;           // 256: FAT32 active FAT
  uint32_t module260;          // 260: FAT cluster alignment padding

  bool operator==(const PartitionInformation&) const = default;
};

// A requested new layout. 0 asks for the automatic choice or the source's value.
struct FormatParameters {
  uint8_t kind;                // 0: 0 = no file system (raw copy)
  uint8_t clusterSize;         // 1: sectors per cluster
  uint16_t reservedSectors;    // 2: FAT reserved; NTFS boot area (0 = 7)
  uint8_t fatCount;            // 4
  uint16_t rootDirSectors;     // 6: FAT12/16
  uint8_t allowLargeClusters;  // 8: FAT: allow 128 sectors per cluster
  uint32_t module12;           // 12: set by command 63
  uint32_t optionValues;       // 16: option bits that are on
  uint32_t optionMask;         // 20: option bits that were given
  uint8_t exactLayout;         // 24
  uint8_t minimalSize;         // 25
  uint8_t newSerial;           // 26
  uint8_t setLabel;            // 27
  uint8_t label[64];           // 28
  uint32_t hiddenBase;         // 92: hidden sectors = partition start - hiddenBase
  uint8_t keepBootSector;      // 96
  ProgressCallback progress;   // 100: memory only

  bool operator==(const FormatParameters&) const = default;
};

// Zero every field.
void InitPartitionInfo(PartitionInformation& record);
void InitFormatParams(FormatParameters& params);

// Stored forms.
inline constexpr size_t kPartitionRecordSize = 264;
inline constexpr size_t kFormatRecordSize = 104;

// Writes the record's 264 stored bytes (pointers as 0).
void SavePartitionRecord(const PartitionInformation& record, uint8_t* out);
// Reads 264 stored bytes; the pointer fields come out null (the reader that
// owns the record supplies device and cancel flag).
void LoadPartitionRecord(const uint8_t* in, PartitionInformation& record);
void SaveFormatRecord(const FormatParameters& params, uint8_t* out);
void LoadFormatRecord(const uint8_t* in, FormatParameters& params);

}  // namespace volcore
