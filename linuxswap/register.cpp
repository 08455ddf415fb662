// register.cpp --- stores the Linux swap creator in the processor table
#include "generic/iface.h"
#include "linuxswap/swap_processor.h"

namespace volcore {

void RegisterLinuxSwapProcessor() { ProcessorCreators[kFsLinuxSwap] = CreateLinuxSwapProcessor; }

}  // namespace volcore
