// Disk images with small cylinders for edit tests, and the bytes they hold.
#include "tests/edit/edit_fixture.h"

#include <fstream>

#include "platform/fryzo/fryzo_control.h"

namespace edittest {

// Builds partitioned images and copies 512-byte sectors between them and strings; sector numbers
// count from the start of the image, not of a partition.
stvtest::DiskImage makeDisk(const std::string& path, uint64_t bytes,
                            const std::vector<stvtest::PartitionSpec>& parts) {
  stvtest::DiskImage disk = stvtest::make_disk(path, bytes, parts);
  // Heads times sectors must stay equal to kCylinder: 16 * 32 = 512.
  fryzo::set_drive(path, {.heads = 16, .sectors_per_track = 32});
  return disk;
}

std::string pattern(uint32_t count, uint32_t seed) {
  std::string s(uint64_t{count} * 512, '\0');
  uint32_t x = seed * 2654435761u + 1;
  // Takes the top byte because the low bits of such a generator repeat after short periods.
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}

void writeSectors(const std::string& image, uint64_t sector, const std::string& bytes) {
  // Needs an existing file; out without in would truncate the image.
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(sector * 512));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readSectors(const std::string& image, uint64_t sector, uint32_t count) {
  std::ifstream f(image, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(sector * 512));
  std::string s(uint64_t{count} * 512, '\0');
  f.read(s.data(), static_cast<std::streamsize>(s.size()));
  // A read that runs past the image's end returns a shorter string, not one padded with zeros.
  s.resize(static_cast<size_t>(f.gcount()));
  return s;
}

}  // namespace edittest
