// partition_disks.h --- disk layouts the partition bar and the drive-structure view are shown over
#pragma once

#include <string>

#include "tests/support/disk_image.h"

namespace partitiontest {

// 96 MiB: a FAT16 primary (2048 + 16384), a second primary (18432 + 8192),
// an extended partition (26624 + 32768) holding one logical (28672 +
// 30720), then free space to the end. The engine lists the free space after
// the first primary: four boxes in the colours primary, unallocated,
// primary, logical.
stvtest::DiskImage makeFourBoxDisk(const std::string& path);

// 32 MiB with one partition of type 0x42 and the dynamic-disk database
// header in sector 6: the engine marks the disk as dynamic.
stvtest::DiskImage makeDynamicDisk(const std::string& path);

}  // namespace partitiontest
