// linux_modules.cpp --- creator slot of the Linux module not yet built
//
// The ReiserFS processor is not part of this build yet: its registration
// leaves entry 1 empty, so creating or detecting that kind fails with
// "Invalid format" and detection moves on. The module replaces this function
// when it lands (ext2/ext3 and swap register from their own folders).
#include "generic/iface.h"

namespace volcore {

void RegisterReiserFSProcessor() { ProcessorCreators[kFsReiser] = nullptr; }

}  // namespace volcore
