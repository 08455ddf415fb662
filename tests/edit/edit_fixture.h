// Disk images with small cylinders for edit tests, and the bytes they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/disk_image.h"

namespace edittest {

// 16 heads of 32 sectors: a cylinder is 512 sectors (256 KiB), so that
// cylinder-aligned layouts fit in a few MiB.
inline constexpr uint32_t kCylinder = 512;

// Makes the image with its partitions and reports that geometry for it.
stvtest::DiskImage makeDisk(const std::string& path, uint64_t bytes,
                            const std::vector<stvtest::PartitionSpec>& parts);

// `count` sectors of a pattern that differs in every sector and from `seed` to seed.
std::string pattern(uint32_t count, uint32_t seed);
void writeSectors(const std::string& image, uint64_t sector, const std::string& bytes);
std::string readSectors(const std::string& image, uint64_t sector, uint32_t count);

}  // namespace edittest
