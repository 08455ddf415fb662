// boot_location.h --- the boot target that a master boot record's private record names
#pragma once

#include <cstdint>

namespace volcore {

class holder;
class stddisk;

// A boot location as a disk's bootRecord holds it, with the disk it belongs to.
struct BootLocation {
  uint32_t sector = 0;
  uint8_t drive = 0;
  uint8_t extra[2] = {};
  uint8_t useOwnDisk = 0;  // set by the caller: examine `disk` itself for drive 0x80
  stddisk* disk = nullptr;
};

// Without useOwnDisk: looks at the computer's BIOS disk 0x80 for a boot
// target on `disk`'s BIOS drive inside (start, size). With useOwnDisk: looks
// at `disk` itself for a target on drive 0x80 (not when `skipBootDisk` and
// `disk` is drive 0x80). Found: the location and its disk; else cleared.
bool findBootLocation(BootLocation& location, stddisk* disk, uint32_t start, uint32_t size,
                      bool skipBootDisk);
// Stores the location into its disk's record and rewrites that disk's MBR.
void applyBootLocation(const BootLocation& location);
// The MBR of the BIOS boot disk names a boot target inside the partition.
bool isBootTarget(holder* partition);
// Clears every boot target inside the partition (both lookups) and writes it.
void clearBootTarget(holder* partition);

}  // namespace volcore
