// widget_disks.h --- the disks the disk and partition widgets are shown over
#pragma once

#include <string>

#include "tests/support/disk_image.h"

namespace widgettest {

// 96 MiB, laid out by sfdisk:
//   1  primary FAT32 (0x0B), active, label "SYSTEM", letter C:   2048 + 71680
//   2  primary type 0x07 without a file system                   73728 + 8192
//   3  extended                                                   81920 + 81920
//   5  logical ext2 (0x83), label "LINUXDATA"                     83968 + 16384
//   6  logical FAT16 (0x06), letter E:, full to below 1 % free   102400 + 8192
//   7  logical type 0xA5                                         112640 + 4096
// then free space up to the end (sector 196607). 16 heads of 32 sectors.
stvtest::DiskImage makeMixedDisk(const std::string& path);

// 1.5 TiB, sparse: one primary of 2^31 sectors from 2048, and a second one
// starting beyond 2^31 sectors that runs to 1 GiB before the end.
stvtest::DiskImage makeLargeDisk(const std::string& path);

inline constexpr uint64_t kLargeDiskSectors = 3ull << 30;  // 1.5 TiB of 512-byte sectors

}  // namespace widgettest
