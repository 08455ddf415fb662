// Disk-image fixtures: image files with MBR partition tables laid out by sfdisk,
// file systems made and filled in one call. Start here; see the example below.
//
//   stvtest::TempDir dir;
//   stvtest::DiskImage disk = stvtest::make_disk(dir.file("disk.img"), 16 << 20, {
//       {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
//                                            .files = {stvtest::File("DOCS/A.TXT", "hello")}}},
//       {.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3}},
//   });
//   EXPECT_EQ(stvtest::read_file(disk.volume(1), stvtest::FsKind::Fat16, "DOCS/A.TXT"), "hello");
//   EXPECT_TRUE(stvtest::check_fs(disk.volume(2), stvtest::FsKind::Ext3).clean);
//
// Images are sparse and listed in STAVEMARK_DISKS (until their TempDir goes), so
// the disk stand-in serves them. Every helper throws stvtest::FixtureError with
// a clear message (naming a missing tool, or quoting a tool's output).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/disk_registry.h"
#include "tests/support/file_system.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume.h"

namespace stvtest {

// One entry of an MBR layout. Numbers 1-4 are primaries (or the extended
// partition, type 0x05/0x0F/0x85), 5 and up logicals inside the extended one.
struct PartitionSpec {
  int number = 0;          // 0: the entry after the previous one (first entry: 1)
  uint64_t start = 0;      // first sector; 0: sfdisk's choice (the next aligned free sector)
  uint64_t size = 0;       // sectors; 0: the rest of the free space
  uint8_t type = 0;        // MBR type; 0: from fs (FAT12 0x01, FAT16 0x04/0x06, FAT32 0x0B,
                           // NTFS 0x07, swap 0x82, others and none 0x83)
  bool bootable = false;   // the active flag
  std::optional<FsSpec> fs;  // a file system to make (and fill) on it
};

// A partition as sfdisk reports it.
struct Partition {
  int number = 0;
  uint64_t start = 0;  // sectors
  uint64_t size = 0;   // sectors
  uint8_t type = 0;
  bool bootable = false;
};

struct DiskImage {
  std::string path;
  uint64_t bytes = 0;
  uint32_t sector_size = 512;
  std::vector<Partition> partitions;  // in table order, logicals after primaries

  // The partition with this number; throws FixtureError when there is none.
  const Partition& partition(int number) const;
  // Its bytes in the image, for the file-system helpers.
  Volume volume(int number) const;
};

// Lays out the partition table with sfdisk (label dos) and answers it as read
// back. An empty list writes an empty table. label_id: the disk signature
// (0: sfdisk's random one). Does not make file systems.
DiskImage write_table(const std::string& image, const std::vector<PartitionSpec>& parts, uint32_t label_id = 0);

// Reads an image's table through sfdisk -d.
DiskImage read_table(const std::string& image);

// `sfdisk -d` text of an image. Normalised (the default), the "device:" line is
// left out and each partition line starts with "disk<N> :" instead of the image
// path, so that dumps of copies compare equal.
std::string sfdisk_dump(const std::string& image, bool normalised = true);

// One call: makes a sparse image of `bytes`, lays out the partitions, and makes
// and fills each partition's file system. The image is listed in STAVEMARK_DISKS.
DiskImage make_disk(const std::string& image, uint64_t bytes, const std::vector<PartitionSpec>& parts,
                    uint32_t label_id = 0);

}  // namespace stvtest
