// overlay.h --- dynamic disks and disk overlays (Ontrack, EZ-Drive) found before the MBR is read
#pragma once

#include <cstdint>

#include "engine/base/device.h"

namespace volcore {

// LDM private header sector: "PRIVHEAD" at 0, big-endian u32 checksum at 8
// (the byte sum of the sector with bytes 8-11 taken as 0).
namespace privhead_layout {
inline constexpr int kSignature = 0;
inline constexpr int kChecksum = 8;
inline constexpr int kSize = 512;
}  // namespace privhead_layout

// Whether the disk has an overlay type other than 0; probes it once
// (0xBB = not probed yet), switching the EZ-Drive translation on when needed.
bool probeOverlay(stddisk* disk);
// 0, 0x42 (dynamic disk), 0x54 (Ontrack) or 0x55 (EZ-Drive) from sector 0.
uint8_t detectSpecialDisk(stddisk* disk);
// Whether `sector` holds a valid LDM private header.
bool hasPrivHead(stddisk* disk, uint32_t sector);

}  // namespace volcore
