// register_filesystems.cpp --- start-up registration of every file-system module
#include "generic/iface.h"

namespace volcore {

void registerFileSystems() {
  RegisterFAT16Processor();
  RegisterFAT32Processor();
  RegisterNTFSProcessor();
  RegisterExt2fsProcessor();
  RegisterExt3fsProcessor();
  RegisterReiserFSProcessor();
  RegisterLinuxSwapProcessor();
  markFileSystemsRegistered();
}

}  // namespace volcore
