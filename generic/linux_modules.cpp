// linux_modules.cpp --- creator slots of the Linux file-system modules
//
// The ext2, ext3 and Linux swap processors are not part of this build
// yet: their registrations leave entries 3, 2 and 7 empty, so
// creating or detecting those kinds fails with "Invalid format" and
// detection moves on. Each module replaces its function here when it lands.
#include "generic/iface.h"

namespace volcore {

void RegisterExt2fsProcessor() { ProcessorCreators[kFsExt2] = nullptr; }
void RegisterExt3fsProcessor() { ProcessorCreators[kFsExt3] = nullptr; }
void RegisterLinuxSwapProcessor() { ProcessorCreators[kFsLinuxSwap] = nullptr; }

}  // namespace volcore
