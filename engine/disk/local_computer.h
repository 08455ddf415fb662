// local_computer.h --- the computer this program runs on, its disks through the disk library
#pragma once

#include <cstdint>

#include "engine/disk/computer.h"

namespace volcore {

class local_computer : public da_computer {
 public:
  // Stops the disk library first, then the disks go.
  ~local_computer() override;

  // A new empty vol_handler_w.
  vol_handler* newVolumeHandler() override;
  // The library's volume number for `path`; 0 on failure.
  uint32_t volumeNumber(const char16_t* path) override;
  // Binds the library's volumes to the partitions of the opened disks.
  void attachVolumes() override;
};

// Makes the local computer once (later calls answer the existing one): opens
// the physical disks with the session flags and loads the initial model.
// `disksAdded` (may be null) tells whether this call opened at least one disk;
// the computer's status says why none were (1, 2, 3).
da_computer* openLocalComputer(uint32_t sessionFlags, bool* disksAdded = nullptr);

}  // namespace volcore
