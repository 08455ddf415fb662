// win9x_boot_sector.cpp --- the loader partition's boot sector with our FAT boot code
#include "bootloader/win9x_boot_sector.h"

#include <algorithm>
#include <cstring>

#include "bootloader/loader_templates.h"
#include "library/endian.h"

using namespace loader_code;

// Sector must hold 512 bytes already read from the partition, because the type test and the kept
// parameter block come from them. The result is built in place.
void make_loader_boot_sector(uint8_t* sector, uint32_t partition_start) {
  const bool fat32 = le::get16(sector + 0x16) == 0;
  const uint8_t* code = fat32 ? kFat32BootSector : kFat16BootSector;
  const size_t from = fat32 ? kFat32CodeStart : kFat16CodeStart;
  // Copied in two pieces, before and after the parameter block, so the volume's own geometry
  // survives in the gap for the boot code and cluster_position.
  std::memcpy(sector, code, kOemEnd);
  std::memcpy(sector + from, code + from, kCodeEnd - from);
  le::put32(sector + 0x1C, partition_start);
  const char* name = kBootManagerName;
  uint8_t* found = std::search(sector, sector + 512, name, name + 11);
  if (found != sector + 512) std::memcpy(found, "SVKBT   SYS", 11);
}

namespace {
// Sectors from the partition's start to cluster 2.
uint64_t DataStart(const uint8_t* sector) {
  const uint32_t fat_size = le::get16(sector + 0x16) != 0 ? le::get16(sector + 0x16) : le::get32(sector + 0x24);
  // Root entries take 32 bytes, 16 to a sector, rounded up. With 1 reserved sector, 512 root
  // entries and 2 FATs of 250 sectors this gives 1 + 32 + 500 = 533.
  return uint64_t{le::get16(sector + 0x0E)} + (le::get16(sector + 0x11) + 15u) / 16u +
         uint64_t{sector[0x10]} * fat_size;
}
}  // namespace

bool boot_sector_usable(const uint8_t* sector, uint32_t partition_size) {
  if (sector[0x0D] == 0 || sector[0x10] == 0) return false;
  return DataStart(sector) + sector[0x0D] <= partition_size;
}

uint64_t cluster_position(const uint8_t* sector, uint32_t partition_start, uint32_t cluster) {
  return uint64_t{partition_start} + DataStart(sector) + uint64_t{cluster - 2u} * sector[0x0D];
}
