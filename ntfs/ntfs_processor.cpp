// ntfs_processor.cpp --- construction and registration of the NTFS processor
#include "ntfs/ntfs_processor.h"

#include <cstring>

namespace volcore {

NTFSProcessor::NTFSProcessor() {
  // NTFS keeps an 8-byte serial number; the rest of the id stays zero.
  std::memset(volumeId + 8, 0, 8);
}

NTFSProcessor::~NTFSProcessor() = default;

bool NTFSProcessor::IsPowerOfTwoCluster(uint8_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

FSProcessor* CreateNTFSProcessor() { return new NTFSProcessor(); }

void RegisterNTFSProcessor() { ProcessorCreators[kFsNtfs] = CreateNTFSProcessor; }

}  // namespace volcore
