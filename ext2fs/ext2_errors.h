// ext2_errors.h --- internal errors of the ext2/ext3 layout, format and copy
//
// Code 1 entries: programming errors, reported with the module's source path
// (the layout and format in fs_ext2, the copy's maps and writers in fs_ext2r).
#pragma once

#include "engine/base/error.h"

namespace volcore::ext2_errors {

// Defines the error entries that the ext2/ext3 layout, format and copy code throws when its own
// counts, maps or lists do not add up. Two macros produce the constants, one for each source path,
// so a reported text names the module it came from; both are undefined again at the end and do not
// leak into an including file. The entries are inline constexpr, so several source files can
// include the header without duplicate definitions.
#define STV_EXT2_INTERNAL(name, text) \
  inline constexpr ErrorEntry name{1, "Internal error: " text " in ext2fs\\fs_ext2"}
// The pieces are joined as adjacent string literals, so text must itself be a literal. The
// backslash is doubled because it sits inside a literal.
#define STV_EXT2R_INTERNAL(name, text) \
  inline constexpr ErrorEntry name{1, "Internal error: " text " in ext2fs\\fs_ext2r"}

STV_EXT2_INTERNAL(kNewGroupCount, "DoCalculateParameters failed for new group count");
STV_EXT2_INTERNAL(kAfterRestore, "DoCalculateParameters failed after restore");
STV_EXT2_INTERNAL(kBadParameters, "ext2fs parameters are incorrectly calculated");
STV_EXT2_INTERNAL(kTooManyIndirect, "too many indirect blocks");
STV_EXT2_INTERNAL(kNoJournalList, "journal block list is not initialized");
STV_EXT2_INTERNAL(kNoJournalSpace, "not enough space for journal");
STV_EXT2_INTERNAL(kJournalIndirect, "too many indirect blocks for journal");
STV_EXT2_INTERNAL(kJournalSize, "total journal size is miscalculated");
STV_EXT2_INTERNAL(kCountMismatch, "number of copied sectors differs from counted");

STV_EXT2R_INTERNAL(kJournalInodeCorrupted, "journal inode became corrupted");
STV_EXT2R_INTERNAL(kJournalNotAllFound, "not all journal blocks was found");
STV_EXT2R_INTERNAL(kInvalidJournalList, "invalid block journal");
STV_EXT2R_INTERNAL(kDiFind, "DI.Find() failed");
STV_EXT2R_INTERNAL(kDuFind, "DU.Find() failed");
STV_EXT2R_INTERNAL(kRewriteFind, "BlockBitmap2.Find() failed");
STV_EXT2R_INTERNAL(kRemapInvalid, "invalid block in RemapBlock");
STV_EXT2R_INTERNAL(kRemapFree, "free block in RemapBlock");
STV_EXT2R_INTERNAL(kRemapAfter, "invalid block after remap");
STV_EXT2R_INTERNAL(kSrc2IntInvalid, "invalid inode in InodeSrc2Int");
STV_EXT2R_INTERNAL(kSrc2IntFree, "free inode in InodeSrc2Int");
STV_EXT2R_INTERNAL(kInt2SrcInvalid, "invalid inode in InodeInt2Src");
STV_EXT2R_INTERNAL(kRemapInodeInvalid, "invalid calculated inode in RemapInode");
STV_EXT2R_INTERNAL(kDestInodeInvalid, "invalid inode in DestInodeIsUsed");
STV_EXT2R_INTERNAL(kNotDestData, "specified block is not dest data block");
STV_EXT2R_INTERNAL(kDirectoryCorrupted, "directory became corrupted");
STV_EXT2R_INTERNAL(kTooManyJournal, "too many journal blocks");
// ReleaseJournalBlocks throws this when a pointer lies past the volume or the block maps do not
// show the block as the kind expected at that depth.
STV_EXT2R_INTERNAL(kInvalidJournalBlock, "invalid journal block");

#undef STV_EXT2_INTERNAL
#undef STV_EXT2R_INTERNAL

}  // namespace volcore::ext2_errors
