// snapshot_volume_reader.cpp --- the mounted volume as a read-only device
#include "backup/live/snapshot_volume_reader.h"

namespace volcore {

VolumeReader::VolumeReader(sbHandle volume, uint32_t sectorSize, uint32_t sectorCount)
    : volume_(volume) {
  this->sectorSize = sectorSize;
  lastSector = sectorCount ? sectorCount - 1 : 0;
  sectorsPerTrack = 63;
  maxHead = 15;
  lastCylinder = lastSector / 16 / 63;
}

bool VolumeReader::Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                            uint32_t& done) {
  done = 0;
  if (op != kTransferRead) throw Error(ErrVolumeReaderWrite);
  if (count == 0) return true;
  // The caller turns false into "Read error".
  if (sbReadVolume(volume_, startSector, count, buffer) != SB_OK) return false;
  done = count;
  return true;
}

}  // namespace volcore
