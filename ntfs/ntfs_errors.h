// ntfs_errors.h --- the NTFS module's exception types and internal error entries
#pragma once

#include "engine/base/error.h"

namespace volcore {

// A record read from the MFT does not begin with "FILE" ("File record
// corrupted"); the check catches it to skip records the MFT bitmap calls free.
// Exposed as NTFSProcessor::NoFileRecordMagic.
class NtfsNoFileRecordMagic : public Error {
 public:
  NtfsNoFileRecordMagic() : Error(ErrFileRecord) {}
};

// A rewrite does not fit (fragmented MFT, overflowing record or run list).
// The copy with resize catches it to give up its overlap plan; elsewhere it
// is an internal error. Exposed as NTFSProcessor::FullCopyingRequired.
class NtfsFullCopyingRequired : public Error {
 public:
  explicit NtfsFullCopyingRequired(const ErrorEntry& entry) : Error(entry) {}
};

namespace ntfs {

// The cluster bitmap cannot be read or disagrees with the file records.
class CorruptBitmap : public Error {
 public:
  CorruptBitmap() : Error(ErrBlockBitmap) {}
};

// Internal errors of the module (code 1), by source file.
inline constexpr ErrorEntry kMftFragmented{1, "Internal error: MFT is fragmented in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kRecordOverflowed{1, "Internal error: file record has overflowed in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kRunlistOverflowed{1, "Internal error: runlist has overflowed in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kOnlyNonResidentHasRunlist{1, "Internal error: only non-resident attribute has runlist in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kRunlistAlreadyClosed{1, "Internal error: runlist already closed in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kAddEmptyRun{1, "Internal error: attempt to add empty run in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kRunlistClosedTwice{1, "Internal error: runlist closed twice in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kStoredRunlistAdd{1, "Internal error: invalid call of StoredRunlist::Add in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kRunlistAlreadySorting{1, "Internal error: runlist is already sorting in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kRunlistNotSorting{1, "Internal error: runlist is not sorting yet in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kRecordNotInitialized{1, "Internal error: attempt to read non-initialized file record in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kAttributesOfUnused{1, "Internal error: FileRecord::Atributes called for unused record in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kFindAttrType{1, "Internal error: invalid attribute type in FileRecord::FindAttr in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kEnumAttrsType{1, "Internal error: invalid attribute type in FileRecord::EnumAttrs in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kCheckFileRefCall{1, "Internal error: invalid call of FileRecord::CheckFileRef in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kSaveInvalidRecord{1, "Internal error: attempt to save invalid record in ntfs\\fs_ntfs3"};
inline constexpr ErrorEntry kBackupNotMarked{1, "Internal error: backup boot sector is not marked as used in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kInvalidSectorSize{1, "Internal error: invalid sector size in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kInvalidPartitionInfo{1, "Internal error: invalid partition information in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kInvalidRemapBlock{1, "Internal error: invalid block in RemapBlock in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kFreeRemapBlock{1, "Internal error: free block in RemapBlock in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kRemapIncorrect{1, "Internal error: block remap function is incorrect in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kCopiedCountDiffers{1, "Internal error: number of copied sectors differs from counted in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kUpdateUnusedRecord{1, "Internal error: attempt to update unused FILE record in ntfs\\fs_ntfs"};
inline constexpr ErrorEntry kFormatCountDiffers{1, "Internal error: number of copied sectors differs from counted in ntfs\\fs_ntfs2"};
inline constexpr ErrorEntry kFirstBlockRecord{1, "Internal error: invalid FILE record number in FileFirstBlock in ntfs\\fs_ntfs2"};
inline constexpr ErrorEntry kFileNameRecord{1, "Internal error: invalid FILE record number in GetFileNameStream in ntfs\\fs_ntfs2"};
inline constexpr ErrorEntry kZeroSizeNonResident{1, "Internal error: non-resident attribute can't have zero size in ntfs\\fs_ntfs2"};
inline constexpr ErrorEntry kRootOverflowed{1, "Internal error: root directory has overflowed in ntfs\\fs_ntfs2"};

[[noreturn]] inline void Fail(const ErrorEntry& entry) { throw Error(entry); }
[[noreturn]] inline void FailInternal(const ErrorEntry& entry) { throw Error(entry); }
[[noreturn]] inline void FailFullCopying(const ErrorEntry& entry) { throw NtfsFullCopyingRequired(entry); }

// Short names of the table entries the module throws most.
inline constexpr const ErrorEntry& kRunlistCorrupted = ErrRunlist;
inline constexpr const ErrorEntry& kFileRecordCorrupted = ErrFileRecord;

}  // namespace ntfs
}  // namespace volcore
