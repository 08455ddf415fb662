// next_volume.cpp --- the default next-volume callback for fixed media
#include "backup/archive/next_volume.h"

namespace backupmedia {

NextVolumeCallback& fixedMediaNextVolume() {
  static FixedMediaNextVolume instance;
  return instance;
}

}  // namespace backupmedia
