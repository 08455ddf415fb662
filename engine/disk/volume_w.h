// volume_w.h --- vol_handler_w: a volume of this machine through the disk library
#pragma once

#include <cstdint>

#include "engine/device/volume.h"
#include "platform/fryzo/fryzo.h"

namespace volcore {

class vol_handler_w : public vol_handler {
 public:
  // An empty handler (no volume yet): lockState 2.
  vol_handler_w();
  // Bound to an open volume of the library: lockState 0. Takes the handle.
  vol_handler_w(uint32_t number, sbHandle handle, uint8_t letter);
  // Closes the volume unless a twin still uses it; unlinks the twin.
  ~vol_handler_w() override;

  vol_handler* clone() override;
  void* volumeHandle() override { return handle_; }
  uint32_t volumeNumber() override { return number_; }
  uint8_t letter() override { return letter_; }
  void setLetter(uint8_t letter) override { letter_ = letter; }
  bool isMounted() override;
  void close() override;
  // Makes the system's volume over the partition (a partition of a disk_w).
  bool createVolume(partition_holder* partition) override;
  void deleteVolume() override;
  std::vector<uint8_t> openedFiles() override;
  uint64_t volumeStats() override;
  bool lockShared() override;
  bool lockExclusive() override;
  bool applyLetter() override;
  bool dismount() override;
  bool unlock() override;
  void clear() override;
  void allowWriteInUse() override;

 private:
  uint32_t number_ = 0;
  sbHandle handle_ = nullptr;
  uint8_t letter_ = 0;
};

}  // namespace volcore
