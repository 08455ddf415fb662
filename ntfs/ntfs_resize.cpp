// ntfs_resize.cpp --- layout of a resized copy and the copy itself
#include "ntfs/ntfs_processor.h"

namespace volcore {

void NTFSProcessor::CalculateParameters(const FormatParameters&, FSProcessor*) { ntfs::Fail(ErrResizeImpossible); }
void NTFSProcessor::CopyFrom(FSProcessor&) { ntfs::Fail(ErrResizeImpossible); }
uint32_t NTFSProcessor::RemapBlock(uint32_t c) { return c; }

}  // namespace volcore
