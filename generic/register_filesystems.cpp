// register_filesystems.cpp --- start-up registration of every file-system module
#include "generic/iface.h"

namespace volcore {

namespace {
bool gRegistered = false;
}

void registerFileSystems() {
  RegisterFAT16Processor();
  RegisterFAT32Processor();
  RegisterNTFSProcessor();
  // ext2/ext3 and swap are not detected yet: an archive item of a volume
  // their Open refuses is stored in sector mode without a file-system size
  // and does not restore. Until that is mended they stay kind 0 here.
  RegisterReiserFSProcessor();
  gRegistered = true;
}

bool fileSystemsRegistered() { return gRegistered; }

}  // namespace volcore
