// register.cpp --- stores the ext2 and ext3 creators in the processor table
#include "ext2fs/ext2_processor.h"
#include "generic/iface.h"

namespace volcore {

void RegisterExt2fsProcessor() { ProcessorCreators[kFsExt2] = CreateExt2fsProcessor; }

void RegisterExt3fsProcessor() { ProcessorCreators[kFsExt3] = CreateExt3fsProcessor; }

}  // namespace volcore
