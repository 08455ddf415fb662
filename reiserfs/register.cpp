// register.cpp --- stores the ReiserFS creator in the processor table
#include "generic/iface.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

void RegisterReiserFSProcessor() { ProcessorCreators[kFsReiser] = CreateReiserFSProcessor; }

}  // namespace volcore
