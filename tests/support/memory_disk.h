// Disks held in memory for processor tests: an image file loaded into a
// MemoryDevice and written back, and the partition record of a stretch of
// such a device. Header-only: the programs that use it link the engine, the
// fixture library does not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "generic/partition_info.h"
#include "tests/support/run.h"
#include "tests/support/volume.h"

namespace stvtest {

// The image's bytes, followed by `extraSectors` zero sectors, as a memory device.
inline std::unique_ptr<volcore::MemoryDevice> load_disk(const std::string& image, uint32_t extraSectors = 0) {
  const uint64_t size = file_size(image);
  std::vector<uint8_t> bytes(size + uint64_t{extraSectors} * 512);
  std::ifstream in(image, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (!in) throw FixtureError("cannot read " + image);
  return std::make_unique<volcore::MemoryDevice>(std::move(bytes));
}

// Writes `bytes` of the device from `offset` (0: to its end) to a sparse image
// file: zero 4 KiB blocks are left as holes.
inline void save_disk(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset = 0,
                      uint64_t bytes = 0) {
  if (bytes == 0) bytes = device.bytes().size() - offset;
  make_image(image, bytes);
  std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
  const uint8_t* data = device.bytes().data() + offset;
  for (uint64_t at = 0; at < bytes; at += 4096) {
    const uint64_t n = std::min<uint64_t>(4096, bytes - at);
    if (std::all_of(data + at, data + at + n, [](uint8_t b) { return b == 0; })) continue;
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(n));
  }
  if (!out) throw FixtureError("cannot write " + image);
}

// A record for the partition of `sectors` 512-byte sectors at `start`.
inline volcore::PartitionInformation partition_record(volcore::simpledisk* device, uint32_t start,
                                                      uint32_t sectors, uint8_t kind) {
  volcore::PartitionInformation r;
  volcore::InitPartitionInfo(r);
  r.device = device;
  r.sectorSize = 512;
  r.startSector = start;
  r.sectorCount = sectors;
  r.kind = kind;
  return r;
}

}  // namespace stvtest
