// fat_image_builder.h --- FATImageBuilder: a FAT12/16 image of added files, made while it is read
//
// The image is a boot sector (the rescue boot template with this image's
// parameter block), the FATs, one root directory and the files in contiguous
// clusters in the order added, with no free cluster. Reading it serves the
// boot sector, then the FATs and root directory from one buffer, then each
// file straight from its input into the caller's buffer: only the FAT and the
// root directory are ever held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/file_interfaces.h"

class FATImageBuilder : public si_file {
 public:
  // `fat_count` 0 becomes 1, above 2 becomes 2.
  explicit FATImageBuilder(uint32_t fat_count);
  ~FATImageBuilder() override;
  FATImageBuilder(const FATImageBuilder&) = delete;
  FATImageBuilder& operator=(const FATImageBuilder&) = delete;

  // Takes over `file` (also when it refuses it) under an 8.3 name. Status 7
  // for a null file, 14 for a name that is not 8.3, a file of 2 GiB or more,
  // or a file added after reading began; a failure of the file's size moves
  // into the builder.
  void AddFile(i_file* file, const char16_t* name);

  void read(void* buffer, uint32_t count, uint32_t* done) override;
  // Total sectors x 512; 0 when no layout exists (more than 128-sector
  // clusters would be needed).
  uint64_t size() override;
  // Positioning is not supported: status 14.
  void rewind() override;

  // The layout (computed by size() or the first read).
  uint32_t cluster_count() const { return cluster_count_; }
  uint32_t sectors_per_cluster() const { return sectors_per_cluster_; }
  uint32_t fat_sectors() const { return fat_sectors_; }
  uint32_t root_sectors() const { return root_sectors_; }
  uint32_t total_sectors() const { return total_sectors_; }
  bool fat12() const { return cluster_count_ <= kMaxFat12Clusters; }

  // Past these counts the FAT checkers take a volume for the next FAT type.
  static constexpr uint32_t kMaxFat12Clusters = 4084;
  static constexpr uint32_t kMaxFat16Clusters = 65524;

 private:
  struct Entry {
    std::unique_ptr<i_file> file;
    uint32_t size;
    uint8_t name[11];
  };
  enum Phase : uint8_t { adding, laid_out, boot_sector, first_fat, last_fat_and_root, data };

  void Layout();
  void BuildBootSector();
  void BuildFatAndRoot();
  // Starts serving `length` bytes of the buffer.
  void ServeBlock(Phase phase, uint32_t length);
  void ReadData(uint8_t* out, uint32_t count, uint32_t* done);

  uint32_t fat_count_;
  std::vector<Entry> files_;
  size_t current_ = 0;       // the file entry being served in the data phase
  uint64_t remaining_ = 0;   // bytes left of the current block, then of the data area
  uint64_t position_ = 0;    // bytes served of the current block or file
  std::vector<uint8_t> buffer_;
  Phase phase_ = adding;
  uint32_t cluster_count_ = 0;
  uint32_t sectors_per_cluster_ = 0;
  uint32_t fat_sectors_ = 0;
  uint32_t root_sectors_ = 0;
  uint32_t total_sectors_ = 0;
};

// The 11-byte directory form of an 8.3 name; false when the name has no
// such form (empty, longer parts, a second dot, characters DOS refuses).
bool MakeShortName(const char16_t* name, uint8_t out[11]);
