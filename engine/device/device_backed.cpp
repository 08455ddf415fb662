// device_backed.cpp --- BackedDisk
#include "engine/device/device_backed.h"

namespace volcore {

// Copies the raw device's geometry once and sends raw transfers to it by reference, so that device
// must outlive this disk.
BackedDisk::BackedDisk(simpledisk& raw) : raw_(raw) {
  setSectorSize(*this, raw.sectorSize);
  lastSector = raw.lastSector;
  sectorsPerTrack = raw.sectorsPerTrack;
  maxHead = raw.maxHead;
  lastCylinder = raw.lastCylinder;
  writable = true;
}

bool BackedDisk::RawTransfer(uint8_t op, uint32_t start, void* buffer, uint32_t count) {
  if (op == kTransferCommit) return true;
  uint32_t done = 0;
  // A transfer that stops short counts as failed, even when the device reports success.
  return raw_.Transfer(op, start, buffer, count, done) && done == count;
}

}  // namespace volcore
