// restore_left_out.cpp --- the reader's restore operations, left out of the fuzz build
//
// Restoring needs the file-system processors, which the fuzz build does not
// compile; the fuzzer only drives the reader's parsing, so these answer an
// internal error should anything ever call them.
#include "backup/archive/reader.h"

namespace volcore {

const ErrorEntry* BackupImageReaderImp::AnalysePartition(uint32_t, PartitionInformation&) {
  return &ErrInternal;
}

const ErrorEntry* BackupImageReaderImp::RestoreDisk(uint32_t, simpledisk*, CancelByte*,
                                                    ProgressCallback) {
  return &ErrInternal;
}

const ErrorEntry* BackupImageReaderImp::RestorePartition(uint32_t, PartitionInformation&,
                                                         const FormatParameters&) {
  return &ErrInternal;
}

}  // namespace volcore
