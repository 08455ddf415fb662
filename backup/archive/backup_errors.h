// backup_errors.h --- internal error entries raised by the archive code
#pragma once

#include "engine/base/error.h"

namespace volcore {

// Record store (writer side).
inline constexpr ErrorEntry ErrStoreInvalidId{1, "Internal error: invalid record id in backup\\storebld"};
// FinishThrowing raises this when an item's packed records plus their two length bytes come to
// more than 0xFFFF bytes.
inline constexpr ErrorEntry ErrStoreRecordTooLong{
    1, "Internal error: record is greater then 32K in backup\\storebld"};
inline constexpr ErrorEntry ErrStoreDuplicateId{
    1, "Internal error: two records with the same id in backup\\storebld"};

// Record tables.
inline constexpr ErrorEntry ErrUnknownFsType{1, "Internal error: unknown FS type in backup\\partpare"};
// Since these are inline variables, each entry is one object with one address across the program.
// Code that answers a pointer to an entry can therefore be compared by address.
inline constexpr ErrorEntry ErrUnknownHideMode{1, "Internal error: unknown hide mode in backup\\partpare"};
inline constexpr ErrorEntry ErrUnknownInterface{
    1, "Internal error: unknown interface type in backup\\partpare"};

// Writing streams and the builder.
inline constexpr ErrorEntry ErrReadFromOutputStream{
    1, "Internal error: attempt to read from PartitionOutputStream in backup\\backup"};
inline constexpr ErrorEntry ErrWriteOutsideOutputStream{
    1, "Internal error: attempt to write outside OutputStream in backup\\backup"};
inline constexpr ErrorEntry ErrOverwriteOutputStream{
    1, "Internal error: attempt to overwrite data in OutputStream in backup\\backup"};
inline constexpr ErrorEntry ErrDeflateOverflow{1, "Internal error: deflate buffer overflow in backup\\backup"};
inline constexpr ErrorEntry ErrDeflateFailed{1, "Internal error: deflate failed in backup\\backup"};
inline constexpr ErrorEntry ErrDeflateInit{1, "Internal error: deflateInit failed in backup\\backup"};
inline constexpr ErrorEntry ErrDeflateReset{1, "Internal error: deflateReset failed in backup\\backup"};
inline constexpr ErrorEntry ErrDiskStreamBackward{
    1, "Internal error: attempt to seek in DiskOutputStream backward in backup\\backup"};
// Raised when a disk's ranges add up to more than 0xFFFFFFFF sectors, and also when the item
// blocks together need more bytes than a 32-bit length can hold.
inline constexpr ErrorEntry ErrTooManySectors{1, "Internal error: too many sectors in backup\\backup"};
// Raised before an item's stream is opened, for a sector size of 0 or one that differs from the
// device's.
inline constexpr ErrorEntry ErrBackupSectorSize{
    1, "Internal error: sector size does not match in backup\\backup"};
// FinishArchive answers this before writing the item blocks. A disk added without ranges counts as
// an item, so it is enough to avoid this entry.
inline constexpr ErrorEntry ErrEmptyArchive{1, "Internal error: can't create empty archive in backup\\backup"};

// Reading streams.
inline constexpr ErrorEntry ErrWriteToInputStream{
    1, "Internal error: attempt to write to InputStream in backup\\mount"};
inline constexpr ErrorEntry ErrStartOutsideInputStream{
    1, "Internal error: start sector is outside input stream in backup\\mount"};
inline constexpr ErrorEntry ErrEndOutsideInputStream{
    1, "Internal error: end sector is outside input stream in backup\\mount"};
inline constexpr ErrorEntry ErrInflateInit{1, "Internal error: inflateInit failed in backup\\mount"};
inline constexpr ErrorEntry ErrInflateReset{1, "Internal error: inflateReset failed in backup\\mount"};
// Differs from ErrInflateInit only in the module named at the end. The number is 1 in both, so
// keep that ending distinct.
inline constexpr ErrorEntry ErrDiskInflateInit{1, "Internal error: inflateInit failed in backup\\restore"};
inline constexpr ErrorEntry ErrDiskInflateReset{1, "Internal error: inflateReset failed in backup\\restore"};

}  // namespace volcore
