// A plain_disk over an image file, loaded into memory and saved back, for table tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/disk/computer.h"
#include "engine/disk/plain_disk.h"
#include "tests/support/volume.h"

namespace disktest {

class ImageDisk : public volcore::plain_disk {
 public:
  explicit ImageDisk(const std::string& path, uint32_t sectorSize = 512) : path_(path) {
    const std::string whole = stvtest::read_whole(path);
    bytes_.assign(whole.begin(), whole.end());
    volcore::setSectorSize(*this, sectorSize);
    lastSector = static_cast<uint32_t>(bytes_.size() / sectorSize - 1);
    sectorsPerTrack = 63;
    maxHead = 15;
    lastCylinder = lastSector / 16 / 63;
    opened = true;
  }
  // Writes the bytes back to the image file.
  void save() const {
    std::ofstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }
  uint8_t* sector(uint32_t n) { return bytes_.data() + uint64_t{n} * sectorSize; }

  bool RawTransfer(uint8_t op, uint32_t start, void* buffer, uint32_t count) override {
    const uint64_t off = uint64_t{start} * sectorSize, len = uint64_t{count} * sectorSize;
    if (off + len > bytes_.size()) return false;
    if (op == volcore::kTransferRead) std::copy_n(bytes_.data() + off, len, static_cast<uint8_t*>(buffer));
    else if (op == volcore::kTransferWrite) std::copy_n(static_cast<uint8_t*>(buffer), len, bytes_.data() + off);
    return op == 2 || op == 3 || op == 5;
  }

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
};

// A computer holding the given disk, deleted (with the disk) at scope end.
struct OneDiskComputer {
  volcore::da_computer* computer = new volcore::da_computer;
  ImageDisk* disk;
  explicit OneDiskComputer(const std::string& path) : disk(new ImageDisk(path)) {
    volcore::diskAppend(computer, disk);
  }
  ~OneDiskComputer() { delete computer; }
};

}  // namespace disktest
