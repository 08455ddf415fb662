// partition_table.h --- reading, walking and writing the MBR/EBR tree of a disk
//
// Private record in a table sector (the engine writes form A, reads A, B, C):
//   form A, 426-439: u32 boot sector, 4 saved types (430-433), boot drive
//     (434), two location bytes (435-436), check byte (437), u16 length 14
//     (438); the 14 bytes sum to 0.
//   form B, 424-439: 4 saved types, drive (428), u32 boot sector (429),
//     u16 length 16 (438); the 16 bytes sum to 0.
//   form C: u16 0x5678 at 428, drive at 430 (>= 0x80), boot sector as packed
//     CHS at 431-433; no saved types.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/disk/holder.h"
#include "engine/disk/plain_disk.h"

namespace volcore {

namespace record_layout {
inline constexpr int kFormBStart = 424;
inline constexpr int kBootSector = 426;  // u32
inline constexpr int kSavedTypes = 430;  // 4 bytes
inline constexpr int kDrive = 434;
inline constexpr int kExtra = 435;       // 2 bytes
inline constexpr int kCheck = 437;
inline constexpr int kLength = 438;      // u16
inline constexpr int kEnd = 440;
inline constexpr int kSignature = 510;   // 0x55 0xAA
inline constexpr int kBootCodeSize = 426;
}  // namespace record_layout

struct PrivateRecord {
  char form = 0;  // 'A', 'B', 'C'; 0 = none
  uint8_t savedTypes[4] = {};
  BootRecordBytes location;
};

// Parses the private record of a table sector (at least 512 bytes).
PrivateRecord parsePrivateRecord(const uint8_t* sector, const stddisk& disk);
// Writes form A into the sector: the boot location (null: none) and the
// saved types, length 14 and a check byte making the 14 bytes sum to 0.
void writePrivateRecord(uint8_t* sector, const BootRecordBytes* location,
                        const uint8_t savedTypes[4]);

// Walker flags.
inline constexpr uint8_t kWalkRemoveEmpty = 0x01;
inline constexpr uint8_t kWalkWrite = 0x02;
inline constexpr uint8_t kWalkLinkAll = 0x04;
inline constexpr uint8_t kWalkNoMarks = 0x08;
inline constexpr uint8_t kWalkNoIds = 0x10;

// A cursor over one disk's tree (a stack object).
struct PartitionWalker {
  stddisk* disk = nullptr;
  uint32_t start = 0;
  uint32_t size = 0;
  uint32_t extBase = 0;       // primary extended start, for reading links
  uint32_t extBaseWrite = 0;  // the same for writing; follows removals
  uint64_t maxLogicalEnd = 0;  // 64 bits: a damaged logical may end past 2^32
  uint32_t countA = 0, countB = 0, countC = 0;
  bool descended = false;
  uint8_t pass = 0;
  uint8_t index = 0;
  table_holder* parent = nullptr;
  uint8_t curType = 5;
  uint8_t flags = 0;
  bool error = false;
  holder** rootSlot = nullptr;

  // The holder of the current entry (after walkerStep), or null.
  holder* current() const;
  SlotEntry* currentEntry() const;

  struct Frame {
    table_holder* parent;
    uint8_t index;
    uint32_t countA, countB, countC;
  };
  std::vector<Frame> frames;
  std::set<uint32_t> tablesRead;  // sectors of the tables read by this walk
};

void walkerInit(PartitionWalker& w, stddisk* disk, uint8_t flags, holder** rootSlot = nullptr);
// Materialises the holder of the current entry; true when there is nothing to walk.
bool walkerStep(PartitionWalker& w);
// Moves to the next entry in walk order (writing finished tables in write
// mode); false at the end. `callback` is called each time a table is left.
using WalkerCallback = void (*)(PartitionWalker& w, void* userData);
bool walkerNext(PartitionWalker& w, WalkerCallback callback = nullptr, void* userData = nullptr);

// 64-bit overlap test; a range whose end is negative overlaps nothing.
bool rangesOverlap(int64_t start1, int64_t size1, int64_t start2, int64_t size2);
// The holder is on `disk` (by disk number) and overlaps the range.
bool holderOverlaps(holder* h, stddisk* disk, uint32_t start, uint32_t size);

}  // namespace volcore
