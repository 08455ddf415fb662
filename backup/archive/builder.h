// builder.h --- volcore::BackupImageBuilderImp: writes one image archive
//
// Calling order: SetCompression, SetPassword and SetComments before the first
// item; AddDisk and AddPartition in any number and order; FinishArchive once;
// then destruction. Destroying the builder before a successful FinishArchive
// deletes the volumes written so far. No operation throws: failures answer
// the error-table entry (null on success).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/archive/archive_records.h"
#include "backup/archive/password.h"
#include "backup/archive/stream_wrapper.h"
#include "engine/base/device.h"
#include "generic/partition_info.h"
#include "platform/fryzo/fryzo.h"

namespace volcore {

struct CompressionSettings {
  uint32_t level = 3;          // zlib level 0..9
  uint32_t chunkSize = 0x40000;  // bytes of sectors per chunk
};

// A range of disk sectors for AddDisk.
struct SectorRange {
  uint32_t first;
  uint32_t count;
};

class BackupImageBuilderImp {
 public:
  // Owns the archive writer (an o_file with the "WPAD" request).
  explicit BackupImageBuilderImp(o_file* writer);
  virtual ~BackupImageBuilderImp();

  // Keeps a copy of the comment bytes (UTF-16LE, no terminator); 0 = none.
  // Answers the length kept (0 when the copy could not be made).
  virtual uint32_t SetComments(const void* bytes, uint32_t length);
  // Length 0 clears the password; otherwise draws a salt and keeps the MD5-crypt
  // record. The password only guards access; the data are not enciphered.
  virtual void SetPassword(const void* bytes, uint32_t length);
  virtual CompressionSettings GetCompression() const { return compression_; }
  // Levels above 9 become 9; chunk sizes above 32 MiB become 32 MiB.
  virtual void SetCompression(const CompressionSettings& settings);
  // Deflate threads per data stream: 0 (the default) one per usable processor; the
  // environment variable STAVEMARK_THREADS caps either. 1 deflates on the
  // caller's thread. The archive is the same whatever the count.
  void SetThreads(uint32_t threads) { threads_ = threads; }
  // Appends a disk item holding the sectors of the ranges, read from `device`.
  virtual const ErrorEntry* AddDisk(const DiskRecord& record, simpledisk* device,
                                    const SectorRange* ranges, uint32_t rangeCount,
                                    CancelByte* cancel, ProgressCallback progress);
  // Appends a partition item: the partition's processor copies its used sectors
  // (every sector in sector mode) into the item's stream.
  virtual const ErrorEntry* AddPartition(const PartitionInformation& record,
                                         const RestoreOptions& options,
                                         ProgressCallback progress);
  // Appends a partition item imaged live from the mounted `volume` through a
  // snapshot of the library; `record` is the engine's record of the partition
  // (its cancelFlag is tested after every read). Defined in snapback.cpp.
  virtual const ErrorEntry* AddPartitionSnapshot(sbHandle volume, const PartitionInformation& record,
                                                 const RestoreOptions& options,
                                                 ProgressCallback progress);
  // Writes the item blocks, the archive store and the end marker, and closes
  // the archive writer.
  virtual const ErrorEntry* FinishArchive();

 private:
  struct Item {
    bool disk = false;
    PartitionInformation partition{};
    RestoreOptions options{};
    DiskRecord diskRecord{};
    uint64_t trailerPosition = 0;
    uint32_t trailerLength = 0;
  };

  template <typename F>
  const ErrorEntry* Guarded(F work);
  void AddPartitionThrowing(const PartitionInformation& record, const RestoreOptions& options,
                            ProgressCallback progress);
  void AddDiskThrowing(const DiskRecord& record, simpledisk* device, const SectorRange* ranges,
                       uint32_t rangeCount, CancelByte* cancel, ProgressCallback progress);
  void FinishThrowing();
  void AddPartitionSnapshotThrowing(sbHandle volume, const PartitionInformation& record,
                                    const RestoreOptions& options, ProgressCallback progress);

  CompressionSettings compression_;
  uint32_t threads_ = 0;
  std::unique_ptr<StreamWrapper> out_;
  std::vector<Item> items_;
  std::vector<uint8_t> comments_;
  bool hasPassword_ = false;
  uint8_t password_[kPasswordRecordSize] = {};
};

// A builder over the writer when the writer exists with status 0; otherwise
// destroys the writer and answers null.
BackupImageBuilderImp* CreateBackupImageBuilder(o_file* writer);

}  // namespace volcore
