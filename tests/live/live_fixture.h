// Shared set-up of the live-imaging tests: one partition of an image file served
// by the snapshot library, an archive in memory, and restore into a fresh image.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/archive/builder.h"
#include "generic/partition_info.h"
#include "platform/fryzo/fryzo.h"
#include "tests/backup/memory_file.h"
#include "tests/support/disk_image.h"

namespace livetest {

class LiveTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // A disk with one partition at sector 2048 of `sectors` sectors holding a
  // file system of `kind` filled with `files` (no file system when kind is
  // unset); starts the library over it and opens drive 1 and volume 1.
  void MakeVolume(std::optional<stvtest::FsKind> kind, uint64_t sectors, const stvtest::Tree& files);
  // The engine's record of the partition, as the image command passes it.
  volcore::PartitionInformation EngineRecord(uint8_t kind);
  static volcore::RestoreOptions Options(bool sectorMode);

  // AddPartitionSnapshot into `archive` with chunks of chunkBytes; every
  // progress call goes to onProgress (when set) first.
  const volcore::ErrorEntry* Image(uint8_t kind, bool sectorMode, uint32_t chunkBytes);
  const volcore::ErrorEntry* Finish();

  // Writes sectors of the partition through the library, as another program would.
  void WriteVolume(uint64_t sector, uint32_t count, uint8_t fill);
  // The partition's bytes in the image file now.
  std::string VolumeBytes();

  // The archive's only item read back through the reader and written into a
  // fresh image with the same table, fixed up as a restore does. Answers the
  // restored volume; `stored` gets the item's record.
  stvtest::Volume Restore(volcore::PartitionInformation* stored = nullptr);
  // The item's stream read whole (fsSectors sectors).
  std::string StoredSectors();

  // The progress callback is a plain function: it reaches the running test here.
  static void ProgressHook(uint32_t done, uint32_t total);
  static LiveTest* current;

  stvtest::TempDir dir;
  stvtest::DiskImage disk;
  stvtest::Volume volumeOnDisk;
  sbHandle drive = nullptr;
  sbHandle volume = nullptr;
  volcore::CancelByte cancel{0};
  archtest::MemoryFile archive;
  std::unique_ptr<volcore::BackupImageBuilderImp> builder;
  std::function<void(uint32_t done, uint32_t total)> onProgress;
  uint32_t lastDone = 0, lastTotal = 0, progressCalls = 0;
};

}  // namespace livetest
