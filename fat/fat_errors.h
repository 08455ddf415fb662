// fat_errors.h --- internal error entries of the FAT module
//
// Code 1 entries: programming errors, reported with the module's source path.
#pragma once

#include "engine/base/error.h"

namespace volcore::fat_errors {

// Adjacent literals are joined at compile time, so kCycleInFat reads "Internal error: cycle in
// internal FAT in fat\fs_fat". Being inline constexpr, each entry can be defined in this header
// and included from several sources without duplicate definitions. The macro is undefined at the
// end to keep it from leaking into includers.
#define STV_FAT_INTERNAL(name, text) inline constexpr ErrorEntry name{1, "Internal error: " text}

// fat\fs_fat
STV_FAT_INTERNAL(kSetInvalidBlock, "attempt to set invalid block in fat\\fs_fat");
STV_FAT_INTERNAL(kCompactIndexGet, "invalid compact array index to get in fat\\fs_fat");
STV_FAT_INTERNAL(kCompactIndexSet, "invalid compact array index to set in fat\\fs_fat");
STV_FAT_INTERNAL(kEmptyCompactGet, "attempt to get element from empty compact array in fat\\fs_fat");
STV_FAT_INTERNAL(kEmptyCompactSet, "attempt to set element in empty compact array in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidClusterSize, "invalid cluster size in fat\\fs_fat");
// LoadPartitionInfo throws this when a stored record has a sector size other than 512, since the
// FAT code computes its buffers with a fixed 512.
STV_FAT_INTERNAL(kInvalidSectorSize, "invalid sector size in fat\\fs_fat");
// Also raised by LoadPartitionInfo, after the fields are loaded: no reserved sectors, a FAT count
// outside 1 to 127, or an active FAT index not below that count.
STV_FAT_INTERNAL(kInvalidPartitionInfo, "invalid partition information in fat\\fs_fat");
STV_FAT_INTERNAL(kZeroSizeDirectory, "directory has zero size in fat\\fs_fat");
STV_FAT_INTERNAL(kFreeBlockInQueue, "free block in directory queue in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidBlockInQueue, "invalid block in directory queue in fat\\fs_fat");
STV_FAT_INTERNAL(kCycleInFat, "cycle in internal FAT in fat\\fs_fat");
STV_FAT_INTERNAL(kParseInFastMode, "attempt to parse non-root directory in fast mode in fat\\fs_fat");
// CopyDirectory raises this for a non-root block that does not begin with the "." and ".."
// directory entries, before it writes to the destination.
STV_FAT_INTERNAL(kCopyNonDirectory, "attempt to copy non-directory as directory in fat\\fs_fat");
// Counts kept entries, not source slots: deleted entries and a dropped root label use no room, so
// a smaller destination can still be enough.
STV_FAT_INTERNAL(kNoSpaceToConvert, "not enough space to convert directory in fat\\fs_fat");
// Here the start cluster of an entry is negative, beyond the volume or not marked in usedClusters,
// so following it would lead outside the known chains.
STV_FAT_INTERNAL(kDirectoryBecameCorrupted, "directory became corrupted in fat\\fs_fat");
// Covers a map value below 3, which cannot give a cluster number of 2 or more, and one too large
// for the peer's FAT kind.
STV_FAT_INTERNAL(kInvalidBlockMapValue, "invalid value in block map in fat\\fs_fat");
// Separate from kNoSpaceToConvert: all entries fitted, but no slot was left for the label that
// CopyDirectory appends to the root.
STV_FAT_INTERNAL(kNoSpaceForLabel, "not enough space to place volume label in fat\\fs_fat");
STV_FAT_INTERNAL(kNonFirstBlock, "non-first block in GetFirstBlockIndex in fat\\fs_fat");
STV_FAT_INTERNAL(kTooManyExact, "too many exact mapped blocks in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidDestDrive, "invalid dest drive in StartCoping in fat\\fs_fat");
STV_FAT_INTERNAL(kNoRootBlock, "no root block in fat\\fs_fat");
STV_FAT_INTERNAL(kExactFree, "exact block can't be free in fat\\fs_fat");
STV_FAT_INTERNAL(kExactNotFirst, "exact block should be first in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidBlockInGetBlocks, "invalid block number in GetBlocks in fat\\fs_fat");
STV_FAT_INTERNAL(kNotEnoughBlocks, "not enough blocks on destination in fat\\fs_fat");
STV_FAT_INTERNAL(kTooManyRootBlocks, "too many root blocks in fat\\fs_fat");
STV_FAT_INTERNAL(kUnexpectedFreeBlock, "unexpected free block in fat\\fs_fat");
STV_FAT_INTERNAL(kSecondPass, "error during second pass in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidDirChain, "invalid directory FAT chain in fat\\fs_fat");
STV_FAT_INTERNAL(kNoSpaceToReadDir, "not enough space to read directory in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidReadBlock, "invalid number of block to be read in fat\\fs_fat");
STV_FAT_INTERNAL(kInvalidWriteBlock, "invalid number of block to be written in fat\\fs_fat");
STV_FAT_INTERNAL(kNextBlock2, "can't get next block #2 in fat\\fs_fat");
STV_FAT_INTERNAL(kNextBlock1, "can't get next block #1 in fat\\fs_fat");
STV_FAT_INTERNAL(kNextOfNonFirst, "attempt to get next of non-first block in fat\\fs_fat");
STV_FAT_INTERNAL(kUsedCountWrong, "used block count precalculated incorrectly in fat\\fs_fat");

// fat\fs_fat16
STV_FAT_INTERNAL(kSectorMod3, "sector % 3 != 0 in UpdateBlockBitmap in fat\\fs_fat16");
STV_FAT_INTERNAL(kSizeMod3, "size % 3 != 0 in UpdateBlockBitmap in fat\\fs_fat16");
STV_FAT_INTERNAL(kReadFat16Copy, "invalid number of FAT to be read in fat\\fs_fat16");
STV_FAT_INTERNAL(kWriteFat16Copy, "invalid number of FAT to be written in fat\\fs_fat16");
STV_FAT_INTERNAL(kInternalValue16, "invalid internal cluster value in fat\\fs_fat16");
STV_FAT_INTERNAL(kCountMismatch16, "number of copied sectors differs from counted in fat\\fs_fat16");
STV_FAT_INTERNAL(kPartitionInfo16, "invalid partition information in fat\\fs_fat16");

// fat\fs_fat32
STV_FAT_INTERNAL(kReadFat32Copy, "invalid number of FAT to be read in fat\\fs_fat32");
STV_FAT_INTERNAL(kWriteFat32Copy, "invalid number of FAT to be written in fat\\fs_fat32");
STV_FAT_INTERNAL(kInternalValue32, "invalid internal cluster value in fat\\fs_fat32");
STV_FAT_INTERNAL(kCountMismatch32, "number of copied sectors differs from counted in fat\\fs_fat32");
STV_FAT_INTERNAL(kPartitionInfo32, "invalid partition information in fat\\fs_fat32");
STV_FAT_INTERNAL(kRootNotSpecialRead, "root directory is not special (read) in fat\\fs_fat32");
STV_FAT_INTERNAL(kRootNotSpecialWrite, "root directory is not special (write) in fat\\fs_fat32");
STV_FAT_INTERNAL(kCycleSettingLabel, "cycle in internal FAT when setting label in fat\\fs_fat32");

#undef STV_FAT_INTERNAL

}  // namespace volcore::fat_errors
