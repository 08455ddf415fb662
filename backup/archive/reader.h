// reader.h --- volcore::BackupImageReaderImp: opens an image archive, lists its
// items and opens their data streams as read-only devices
//
// Calling order: OpenArchiveReader, CreateBackupImageReader; with a password,
// CheckPassword must succeed before any item exists; streams must be destroyed
// before the reader. Nothing throws: failures answer an error entry or null.
// Every value taken from the archive is checked before it sizes a buffer,
// bounds a loop or positions a read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/archive/archive_records.h"
#include "backup/archive/disk_input_stream.h"
#include "backup/archive/input_stream.h"
#include "backup/archive/next_volume.h"
#include "backup/archive/password.h"
#include "generic/partition_info.h"
#include "host/dir_interfaces.h"

namespace backupmedia {
class MultiFileArchiveReader;

// Opens the directory holding `prefix` (which may carry a path) and answers a
// volume reader with status 0, or null.
MultiFileArchiveReader* OpenArchiveReader(ri_dir* dir, const char16_t* prefix,
                                          const char16_t* extension, NextVolumeCallback* callback);
}  // namespace backupmedia

namespace volcore {

class BackupImageReaderImp {
 public:
  // Use CreateBackupImageReader; throws on a damaged archive.
  explicit BackupImageReaderImp(ri_file* archive);
  virtual ~BackupImageReaderImp();

  // The item's partition record and restore options.
  virtual const ErrorEntry* GetItemInfo(uint32_t index, PartitionInformation& record,
                                        RestoreOptions& options);
  // The item's stream as a device of `fsSectors` sectors (owned by the caller), or null.
  virtual SafeInputStream* OpenPartitionStream(uint32_t index);
  // Null buffer: size receives the comment length. Else copies min(size, length) bytes.
  virtual void GetComments(void* buffer, uint32_t& size);
  // True when the archive is not (or no longer) locked or the password matches.
  // A right password over item blocks that cannot be read answers false, and
  // the archive stays locked: a damaged archive must not look like an empty
  // one. passwordError() then tells why.
  virtual bool CheckPassword(const void* bytes, uint32_t length);
  virtual uint32_t GetItemCount();
  virtual bool IsDiskItem(uint32_t index);
  virtual const ErrorEntry* GetDiskInfo(uint32_t index, DiskRecord& record);
  // The disk item's stream (owned by the caller), or null.
  virtual DiskInputStream* OpenDiskStream(uint32_t index);
  // For a partition item imaged without a file-system check: checks the file
  // system in the item's stream once and remembers the outcome, which later
  // calls (and GetItemInfo) answer without work; a cancelled check is redone
  // (restore.cpp). Checked items answer 0 at once.
  virtual const ErrorEntry* AnalysePartition(uint32_t index, PartitionInformation& record);
  // Writes the disk item's stored sectors to `destination` (restore.cpp).
  // Every chunk is checked before the first write, so a damaged item leaves
  // the destination (and its partition tables) untouched.
  virtual const ErrorEntry* RestoreDisk(uint32_t index, simpledisk* destination,
                                        CancelByte* cancel, ProgressCallback progress);
  // Writes the partition item onto `destination` (its device, start and size):
  // file-system-wise into a new layout when params.kind is not 0, otherwise
  // sector for sector followed by the file system's restore fix-up. The record
  // is updated only on success (restore.cpp).
  virtual const ErrorEntry* RestorePartition(uint32_t index, PartitionInformation& destination,
                                             const FormatParameters& params);

  // Reads the item's whole stream (every volume it lies in, its chunk table,
  // every chunk with its checksum) without writing anything, so that a
  // restore of several items can fail before its first write.
  virtual const ErrorEntry* VerifyItem(uint32_t index, CancelByte* cancel);

  // Inflate threads of a restore or a verify: 0 (the default) one per usable processor,
  // capped by the environment variable STAVEMARK_THREADS; 1 inflates on the
  // caller's thread.
  void SetThreads(uint32_t threads) { threads_ = threads; }

  bool locked() const { return locked_; }
  // Why the last CheckPassword with the right password failed ("Image
  // corrupted", "Read error"...), or null.
  const ErrorEntry* passwordError() const { return passwordError_; }

 private:
  void LoadItems();
  // The record store of item `index`.
  std::pair<const uint8_t*, size_t> Item(uint32_t index) const;
  void ReadPartitionItem(uint32_t index, PartitionInformation& record, RestoreOptions& options,
                         uint64_t& trailerPosition, uint32_t& trailerLength);
  void ReadDiskItem(uint32_t index, DiskRecord& record, uint64_t& trailerPosition,
                    uint32_t& trailerLength);

  std::unique_ptr<ri_file> archive_;
  uint32_t threads_ = 0;
  uint64_t blocksOffset_ = 0;
  uint32_t blocksLength_ = 0;
  uint8_t password_[kPasswordRecordSize] = {};
  bool hasPassword_ = false;
  bool locked_ = false;
  const ErrorEntry* passwordError_ = nullptr;
  std::vector<uint8_t> blocks_;
  std::vector<uint32_t> itemOffsets_;  // where each item block starts in blocks_
  std::vector<uint8_t> comments_;
  // One slot per item once AnalysePartition has run; a held record replaces
  // the stored one.
  std::vector<std::unique_ptr<PartitionInformation>> analysed_;
};

// A reader that owns the archive reader, or null (destroying the archive
// reader) when it is missing, has a status, or the archive cannot be opened.
BackupImageReaderImp* CreateBackupImageReader(ri_file* archive);
// The same, answering why it failed: the entry, or null on success.
BackupImageReaderImp* CreateBackupImageReader(ri_file* archive, const ErrorEntry** why);

}  // namespace volcore
