// type_repair.h --- keeping partition types in line with size, position and the LBA option
#pragma once

#include <cstdint>

namespace volcore {

class da_computer;
class stddisk;

// FAT16 entries get the variant their size asks for (0x01 for a scanned
// FAT12, 0x06 above 0xFFFF sectors, else 0x04), FAT32 entries 0x0B and links
// 0x05. With `lbaPass` and a computer, lettered FAT primaries ending beyond
// the CHS limit of a disk with a known extended size get 0x0E/0x0C, and the
// MBR link of a logical chain that needs LBA gets 0x0F. Null computer or
// disk: no restriction. `write` marks changed tables dirty and writes them
// in the final refresh.
void normalizePartitionTypes(da_computer* computer, bool lbaPass, stddisk* disk, bool write);
// Stores the disk's LBA option back as 0 or 1 (the initial 2 counts as 1) and
// normalises its types with it.
void applyLbaOption(stddisk* disk, bool write);

}  // namespace volcore
