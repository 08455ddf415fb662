// win9x_boot_sector.h --- the loader partition's boot sector with our FAT boot code (Windows 9x)
#pragma once

#include <cstdint>

// Puts our FAT12/16 or FAT32 code over a copy of the partition's boot sector
// (chosen by its sectors-per-FAT field), keeping its parameter block and last
// two bytes; stores `partition_start` as hidden sectors and names the boot
// manager "SVKBT   SYS".
void make_loader_boot_sector(uint8_t* sector, uint32_t partition_start);

// Whether the parameter block can place clusters: sectors per cluster and
// FATs non-zero, and the data area inside the partition of `partition_size`
// sectors.
bool boot_sector_usable(const uint8_t* sector, uint32_t partition_size);

// The absolute sector of cluster `cluster` (2 and up) of the partition.
uint64_t cluster_position(const uint8_t* sector, uint32_t partition_start, uint32_t cluster);
