// register.cpp --- stores the FAT creators in the processor table
#include "fat/fat16_processor.h"
#include "fat/fat32_processor.h"
#include "generic/iface.h"

namespace volcore {

void RegisterFAT16Processor() { ProcessorCreators[kFsFat16] = CreateFAT16Processor; }

void RegisterFAT32Processor() { ProcessorCreators[kFsFat32] = CreateFAT32Processor; }

}  // namespace volcore
