// Devices of the fuzz targets: a source that must never be written, and a
// sparse destination whose memory grows only with what is written to it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/base/device.h"
#include "generic/partition_info.h"

namespace stvfuzz {

// Reads a byte buffer owned by the caller; any write is a broken oracle.
class SourceDevice : public volcore::simpledisk {
 public:
  explicit SourceDevice(std::vector<uint8_t>& bytes, uint32_t sectors);
  bool Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) override;

 private:
  std::vector<uint8_t>& bytes_;
};

// `sectors` sectors that read as zero until written; keeps written sectors only.
class SparseDevice : public volcore::simpledisk {
 public:
  explicit SparseDevice(uint32_t sectors, uint32_t sectorSize = 512);
  bool Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) override;
  size_t written() const { return sectors_.size(); }

 private:
  std::unordered_map<uint32_t, std::vector<uint8_t>> sectors_;
};

// Where the restore side writes a partition: 63 sectors into the device, as a
// partition behind a classic track-aligned table starts.
constexpr uint32_t kDestinationStart = 63;

// A record of a `sectors`-sector partition at kDestinationStart on `device`.
volcore::PartitionInformation Destination(volcore::simpledisk& device, uint32_t sectors);

}  // namespace stvfuzz
