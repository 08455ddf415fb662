// A computer of image disks held in memory, each optionally a BIOS drive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "tests/disks/image_disk.h"

namespace disktest {

struct ImageComputer {
  volcore::da_computer* computer = new volcore::da_computer;
  std::vector<ImageDisk*> disks;

  // `biosDrives`: one per image, 0 for a disk the BIOS does not reach.
  ImageComputer(const std::vector<std::string>& images, const std::vector<uint8_t>& biosDrives) {
    for (size_t i = 0; i < images.size(); ++i) {
      auto* d = new ImageDisk(images[i]);
      if (i < biosDrives.size() && biosDrives[i]) {
        d->biosDriveKnown = true;
        d->biosDrive = biosDrives[i];
      }
      volcore::diskAppend(computer, d);
      disks.push_back(d);
    }
  }
  ~ImageComputer() { delete computer; }

  // The partition with this scheme-0 number on disk i (any hide mark), or null.
  volcore::holder* partition(size_t disk, uint32_t number) const {
    for (volcore::holder* h = disks[disk]->holders.first; h; h = h->next)
      if (h->isPartition() && h->number(0) == number) return h;
    return nullptr;
  }
};

}  // namespace disktest
