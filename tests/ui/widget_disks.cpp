// widget_disks.cpp --- sfdisk layouts with real file systems for the widget tests
#include "tests/ui/widget_disks.h"

#include "platform/fryzo/fryzo_control.h"

namespace widgettest {

using stvtest::FsKind;
using stvtest::FsSpec;

stvtest::DiskImage makeMixedDisk(const std::string& path) {
  // Leaves a few clusters of the FAT16 volume free, so its free share is below 1 %.
  const std::string filler(4'125'000, 'x');
  stvtest::DiskImage disk = stvtest::make_disk(path, 96ull << 20, {
      {.number = 1, .start = 2048, .size = 71680, .type = 0x0B, .bootable = true,
       .fs = FsSpec{.kind = FsKind::Fat32, .label = "SYSTEM", .cluster_size = 512}},
      {.number = 2, .start = 73728, .size = 8192, .type = 0x07},
      {.number = 3, .start = 81920, .size = 81920, .type = 0x05},
      {.number = 5, .start = 83968, .size = 16384, .type = 0x83,
       .fs = FsSpec{.kind = FsKind::Ext2, .label = "LINUXDATA", .cluster_size = 1024}},
      {.number = 6, .start = 102400, .size = 8192, .type = 0x06,
       .fs = FsSpec{.kind = FsKind::Fat16, .cluster_size = 512, .files = {stvtest::File("FULL.BIN", filler)}}},
      {.number = 7, .start = 112640, .size = 4096, .type = 0xA5},
  });
  // Cylinders of 512 sectors: every partition starts on one, so edits place cleanly.
  fryzo::set_drive(disk.path, {.heads = 16, .sectors_per_track = 32});
  fryzo::set_volume(disk.path, 2048, {.letter = 'C'});
  fryzo::set_volume(disk.path, 102400, {.letter = 'E'});
  return disk;
}

stvtest::DiskImage makeLargeDisk(const std::string& path) {
  return stvtest::make_disk(path, kLargeDiskSectors * 512, {
      {.number = 1, .start = 2048, .size = 1ull << 31, .type = 0x83},
      {.number = 2, .start = (1ull << 31) + 4096, .size = kLargeDiskSectors - (1ull << 31) - 4096 - (2ull << 20),
       .type = 0x07},
  });
}

}  // namespace widgettest
