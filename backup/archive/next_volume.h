// next_volume.h --- the next-volume callback of the archive's volume writer and reader
#pragma once

#include <cstdint>

namespace backupmedia {

// Asked by the volume writer before it creates every volume file (volume 1
// included, with status 0), and by the volume reader when a volume cannot be
// opened or checked (volume 0 stands for the last volume). `status` is the
// volume layer's code of the failure that made it ask, 0 for none. Answers
// true to go on (the medium or volume is there now), false to cancel.
class NextVolumeCallback {
 public:
  virtual ~NextVolumeCallback() = default;
  virtual bool askNextVolume(uint32_t volume, uint8_t status) = 0;
};

// The answer for fixed media where nobody can swap a medium: go on while no
// failure is reported, cancel on any failure (retrying could not help).
class FixedMediaNextVolume : public NextVolumeCallback {
 public:
  bool askNextVolume(uint32_t, uint8_t status) override { return status == 0; }
};

// A process-wide instance for callers that have no user to ask.
NextVolumeCallback& fixedMediaNextVolume();

}  // namespace backupmedia
