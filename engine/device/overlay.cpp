// overlay.cpp --- probing sector 0 for dynamic disks and disk overlays
#include "engine/device/overlay.h"

#include <cstring>

#include "library/endian.h"

namespace volcore {

// Recognizes dynamic disks and overlays from the partition types in sector 0, confirming type 0x42
// by a checksummed private header. probeOverlay caches the outcome in the disk, so later calls
// read nothing. The reads share one sector buffer, so its contents do not survive a call to
// hasPrivHead.
bool hasPrivHead(stddisk* disk, uint32_t sector) {
  uint8_t* buf = sharedSectorBuffer();
  if (!disk->Transfer(kTransferRead, sector, buf, 1, transferScratch())) return false;
  if (std::memcmp(buf + privhead_layout::kSignature, "PRIVHEAD", 8) != 0) return false;
  const uint8_t* c = buf + privhead_layout::kChecksum;
  const uint32_t stored = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
  // The stored sum was taken with its own four bytes as 0, so they are read out first and then
  // cleared.
  std::memset(buf + privhead_layout::kChecksum, 0, 4);
  uint32_t sum = 0;
  for (int i = 0; i < privhead_layout::kSize; ++i) sum += buf[i];
  return sum == stored;
}

uint8_t detectSpecialDisk(stddisk* disk) {
  if (disk->sectorSize != 512) return 0;
  uint8_t* buf = sharedSectorBuffer();
  if (!disk->Transfer(kTransferRead, 0, buf, 1, transferScratch())) return 0;
  uint8_t types[4];
  for (int i = 0; i < 4; ++i) types[i] = buf[450 + 16 * i];  // hasPrivHead reuses the buffer
  bool examined42 = false;
  for (uint8_t t : types) {
    if (t == 0x42 && !examined42) {
      examined42 = true;
      if (hasPrivHead(disk, disk->lastSector) || hasPrivHead(disk, 6)) return 0x42;
    } else if (t == 0x54 || t == 0x55) {
      return t;
    }
  }
  return 0;
}

bool probeOverlay(stddisk* disk) {
  uint8_t t = disk->overlayType();
  if (t != 0xBB) return t != 0;
  t = detectSpecialDisk(disk);
  // Turning the overlay on calls for a fresh probe, whose result replaces 0x55; hasOverlay keeps
  // the loop from repeating.
  while (t == 0x55 && !disk->hasOverlay()) {
    disk->setOverlay(true);
    t = detectSpecialDisk(disk);
  }
  disk->setOverlayType(t);
  return t != 0;
}

}  // namespace volcore
