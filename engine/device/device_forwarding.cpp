// device_forwarding.cpp --- forwarding and fault-injecting devices
#include "engine/device/device_forwarding.h"

namespace volcore {

// Wraps a device: the base passes transfers on unchanged, while FaultyDevice tests its failure
// settings first and then delegates. The geometry is copied at construction, and the target must
// outlive the wrapper.
ForwardingDevice::ForwardingDevice(simpledisk& target) : target_(target) {
  sectorSize = target.sectorSize;
  lastSector = target.lastSector;
  sectorsPerTrack = target.sectorsPerTrack;
  maxHead = target.maxHead;
  lastCylinder = target.lastCylinder;
}

bool ForwardingDevice::Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count,
                                uint32_t& done) {
  return target_.Transfer(op, start, buffer, count, done);
}

bool FaultyDevice::Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count,
                            uint32_t& done) {
  done = 0;
  // Counted before the checks, so failed transfers count too.
  if (op == kTransferRead) ++reads;
  if (op == kTransferWrite) ++writes;
  const bool checkBad = op == kTransferWrite || (op == kTransferRead && !badOnWriteOnly);
  if (checkBad && count > 0) {
    auto bad = badSectors.lower_bound(start);
    // The first bad sector at or after the start decides: sectors 10-14 fail for bad sector 14,
    // not for 15.
    if (bad != badSectors.end() && uint64_t{*bad} < uint64_t{start} + count) return false;
  }
  if (op == kTransferWrite && uint64_t{start} + count > fullFrom) return false;
  if (op == kTransferRead && shortReads && count > 1) {
    // A read of 5 asks for 2 sectors; `done` tells how many arrived.
    ForwardingDevice::Transfer(op, start, buffer, count / 2, done);
    return false;
  }
  return ForwardingDevice::Transfer(op, start, buffer, count, done);
}

}  // namespace volcore
