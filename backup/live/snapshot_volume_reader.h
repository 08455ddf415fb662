// snapshot_volume_reader.h --- a mounted volume seen as a read-only sector device
// while its file-system processor prepares a live image
#pragma once

#include <cstdint>

#include "engine/base/device.h"
#include "engine/base/error.h"
#include "platform/fryzo/fryzo.h"

namespace volcore {

inline constexpr ErrorEntry ErrVolumeReaderWrite{
    1, "Internal error: attempt to write to VolumeReader in backup\\snapback"};

// Reads the volume's current contents through the snapshot library; sectors
// are volume-relative. The volume handle is borrowed and must outlive the reader.
class VolumeReader : public simpledisk {
 public:
  // sectorCount 0 is taken as 1 so that lastSector never wraps.
  VolumeReader(sbHandle volume, uint32_t sectorSize, uint32_t sectorCount);

  // Op 2 reads (a library failure answers false: "Read error" to the caller);
  // any other op throws the internal write error. Count 0 answers true.
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;

 private:
  sbHandle volume_;
};

}  // namespace volcore
