// Devices of the fuzz targets.
#include "tests/fuzz/fuzz_devices.h"

#include <algorithm>
#include <cstring>

#include "tests/fuzz/oracle.h"

namespace stvfuzz {

namespace {

// Backs the fuzz targets' source and destination disks with memory. Both constructors set the
// geometry here, and both Transfer methods refuse a range that passes the end as a whole, leaving
// done at 0. Zero sectors give lastSector 0 rather than a wrapped value.
void SetSize(volcore::simpledisk& d, uint32_t sectors, uint32_t sectorSize) {
  d.sectorSize = sectorSize;
  d.lastSector = sectors ? sectors - 1 : 0;
}

}  // namespace

// Keeps a reference, so the caller's buffer must outlive the device.
SourceDevice::SourceDevice(std::vector<uint8_t>& bytes, uint32_t sectors) : bytes_(bytes) {
  SetSize(*this, sectors, 512);
}

bool SourceDevice::Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (op == volcore::kTransferWrite) Fail("a sector was written to the source device");
  if (op != volcore::kTransferRead) return true;
  // The device may claim more sectors than the buffer holds: those cannot be read.
  const uint64_t first = uint64_t{start} * 512, bytes = uint64_t{count} * 512;
  // Summed in 64 bits: start 0xFFFFFFFF with count 8 would wrap to 7 in 32 bits and pass.
  if (first + bytes > bytes_.size() || start + uint64_t{count} > SectorCount()) return false;
  std::memcpy(buffer, bytes_.data() + first, bytes);
  done = count;
  return true;
}

SparseDevice::SparseDevice(uint32_t sectors, uint32_t sectorSize) { SetSize(*this, sectors, sectorSize); }

bool SparseDevice::Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (op != volcore::kTransferRead && op != volcore::kTransferWrite) return true;
  if (start + uint64_t{count} > SectorCount()) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i, bytes += sectorSize) {
    if (op == volcore::kTransferWrite) {
      // Replaces any earlier copy, so rewriting a sector does not grow the map.
      sectors_[start + i].assign(bytes, bytes + sectorSize);
    } else if (auto at = sectors_.find(start + i); at != sectors_.end()) {
      std::memcpy(bytes, at->second.data(), sectorSize);
    } else {
      // Reading a missing sector adds no entry, so reads cost no memory.
      std::memset(bytes, 0, sectorSize);
    }
  }
  done = count;
  return true;
}

// The device must reach kDestinationStart + sectors, which is not checked here: 100 sectors need
// 163.
volcore::PartitionInformation Destination(volcore::simpledisk& device, uint32_t sectors) {
  volcore::PartitionInformation d;
  volcore::InitPartitionInfo(d);
  d.device = &device;
  d.sectorSize = 512;
  d.startSector = kDestinationStart;
  d.sectorCount = sectors;
  return d;
}

}  // namespace stvfuzz
