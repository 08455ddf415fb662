// archive_partition.h --- the helper's archive: opened, unlocked and checked before anything is mounted
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive/partition_view.h"
#include "backup/archive/reader.h"

namespace stvattach {

class ArchivePartition {
 public:
  ~ArchivePartition();

  // Opens item `item` of the archive named `before` + volume number + `after`
  // (Windows paths, through the drive map). `password` is wiped here whatever
  // happens. Answers 0, or the library's error number: 13 for an archive or
  // item that does not read through (every chunk is checked), 86 for a
  // protected archive whose password does not match, 87 for an item that is
  // not a partition, 50 for a file system that cannot be attached.
  uint32_t Open(const std::u16string& before, const std::u16string& after, uint32_t item,
                std::vector<uint8_t>& password);

  // Reads [offset, offset + size) of the partition, clamped to its end; the
  // bytes read, or -1 when the archive fails.
  int64_t Read(uint64_t offset, uint64_t size, uint8_t* out);

  uint64_t bytes() const { return bytes_; }
  uint8_t kind() const { return kind_; }
  // The volume label as the file system stores it (at most 64 bytes).
  const std::vector<uint8_t>& label() const { return label_; }

 private:
  std::unique_ptr<volcore::BackupImageReaderImp> reader_;
  std::unique_ptr<volcore::SafeInputStream> stream_;
  std::unique_ptr<volcore::PartitionView> view_;
  std::vector<uint8_t> sectors_;
  uint64_t bytes_ = 0;
  uint8_t kind_ = 0;
  std::vector<uint8_t> label_;
};

}  // namespace stvattach
