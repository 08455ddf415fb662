// partition_disks.cpp --- sfdisk layouts for the partition bar tests
#include "tests/ui/partition_disks.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace partitiontest {

stvtest::DiskImage makeFourBoxDisk(const std::string& path) {
  return stvtest::make_disk(path, 96 << 20, {
      {.start = 2048, .size = 16384, .type = 0x06},
      {.start = 18432, .size = 8192, .type = 0x83},
      {.start = 26624, .size = 32768, .type = 0x05},
      {.number = 5, .start = 28672, .size = 30720, .type = 0x83},
  });
}

stvtest::DiskImage makeDynamicDisk(const std::string& path) {
  stvtest::DiskImage disk = stvtest::make_disk(path, 32 << 20, {{.start = 2048, .size = 30720, .type = 0x42}});
  // "PRIVHEAD", then a big-endian sum of the sector's bytes taken with the sum's own bytes zero.
  uint8_t sector[512] = {};
  std::memcpy(sector, "PRIVHEAD", 8);
  uint32_t sum = 0;
  for (uint8_t b : sector) sum += b;
  sector[8] = static_cast<uint8_t>(sum >> 24);
  sector[9] = static_cast<uint8_t>(sum >> 16);
  sector[10] = static_cast<uint8_t>(sum >> 8);
  sector[11] = static_cast<uint8_t>(sum);
  std::fstream image(path, std::ios::in | std::ios::out | std::ios::binary);
  image.seekp(6 * 512);
  image.write(reinterpret_cast<const char*>(sector), sizeof sector);
  if (!image) throw stvtest::FixtureError("cannot write the dynamic-disk header into " + path);
  return disk;
}

}  // namespace partitiontest
