// ntfs_format.cpp --- writing a new NTFS volume
#include "ntfs/ntfs_processor.h"

namespace volcore {

void NTFSProcessor::Format() { ntfs::Fail(ErrFormatImpossible); }

}  // namespace volcore
