// A disk image file read in place as a device, for volumes too large to load
// into memory (sparse images of several GiB). Header-only, like
// memory_disk.h: the programs that use it link the engine.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "engine/base/device.h"
#include "tests/support/volume.h"

namespace stvtest {

// Reads only; writes fail.
class ImageFileDevice : public volcore::simpledisk {
 public:
  explicit ImageFileDevice(const std::string& path) : file_(path, std::ios::binary | std::ios::in) {
    sectorSize = 512;
    lastSector = static_cast<uint32_t>(file_size(path) / 512 - 1);
  }
  bool Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    if (op != volcore::kTransferRead) return false;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(uint64_t{start} * 512));
    file_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(uint64_t{count} * 512));
    if (!file_) return false;
    done = count;
    return true;
  }

 private:
  std::ifstream file_;
};

}  // namespace stvtest
