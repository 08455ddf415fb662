// chs.h --- cylinder/head/sector addresses, their packed table form and alignment
#pragma once

#include <cstdint>

namespace volcore {

class simpledisk;

// One CHS address. A disk's geometry is the address of its last sector:
// sector = sectors per track, head = highest head, cylinder = last cylinder.
struct ChsAddress {
  uint8_t sector = 1;  // 1-based
  uint8_t head = 0;
  uint32_t cylinder = 0;
  bool operator==(const ChsAddress&) const = default;
};

// The geometry fields of a device as one address.
ChsAddress diskGeometry(const simpledisk& disk);

// Geometry must have sector >= 1 (callers check sectorsPerTrack first).
ChsAddress LbaToChs(uint32_t lba, const ChsAddress& geometry);
uint32_t ChsToLba(const ChsAddress& address, const ChsAddress& geometry);
bool chsWithin(const ChsAddress& address, const ChsAddress& geometry);

// Highest cylinder a table entry can hold on `disk` (1023 with 64 or more
// heads, else 4095), at most the disk's last cylinder; 0 for no disk.
// (The last sector CHS reaches is stddisk::lastChsSector.)
uint32_t maxChsCylinder(const simpledisk* disk);

// Writes bytes 1-3 of `entry` (byte 0 belongs to the entry and is untouched).
void packChs(const ChsAddress& address, uint8_t* entry);
// Reads bytes 1-3; narrow heads take cylinder bits 10-11 from the head byte.
ChsAddress unpackChs(const uint8_t* entry, bool wideHeads);
// Packs `address`, writing cylinder 1023 when it is beyond what the entry can
// hold on `disk`; answers whether it fitted.
bool encodeEntryChs(const ChsAddress& address, const simpledisk& disk, uint8_t* entry);
// Brings the 4 bytes at `entry` (first byte kept) up to date for `lba`;
// answers whether they changed.
bool updateEntryChs(uint8_t* entry, uint32_t lba, const simpledisk& disk);

// Alignment by mode number (0 ... 11, see chs.cpp); false leaves the input as it was.
bool alignChs(int mode, ChsAddress& address, const ChsAddress& geometry);
bool alignLba(int mode, uint32_t& lba, const ChsAddress& geometry);

}  // namespace volcore
