// error.cpp --- lookups over the error table and the allocation-failure handler
#include "engine/base/error.h"

#include <new>

namespace volcore {

namespace {

// Indexed by code; slot 21 stays null (the code does not exist).
constexpr const ErrorEntry* kTable[] = {
    nullptr,           &ErrInternal,      &ErrNotEnoughMemory, &ErrRead,
    &ErrWrite,         &ErrInvalidFormat, &ErrInvalidPartitionSize,
    &ErrFormatImpossible, &ErrResizeImpossible, &ErrSetLabel,
    &ErrUnsupportedFsVersion, &ErrFatCorrupted, &ErrDifferentFats,
    &ErrClusterChain,  &ErrDirectoryCorrupted, &ErrInvalidFileSize,
    &ErrLostClusters,  &ErrGroupDescriptor, &ErrInodeCorrupted,
    &ErrLinkCount,     &ErrBlockList,     nullptr,
    &ErrBlockBitmap,   &ErrInodeBitmap,   &ErrMftBitmap,
    &ErrFileRecord,    &ErrFileReference, &ErrAttributeList,
    &ErrRunlist,       &ErrNode,          &ErrJournal,
    &ErrImageVersion,  &ErrImageCorrupted, &ErrSnapshot,
    &ErrCanceled,
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 35);

}  // namespace

const ErrorEntry* ErrorByCode(uint8_t code) {
  return code < sizeof(kTable) / sizeof(kTable[0]) ? kTable[code] : nullptr;
}

void ThrowNotEnoughMemory() { throw Error(ErrNotEnoughMemory); }

NewHandler::NewHandler() : previous_(std::set_new_handler(&ThrowNotEnoughMemory)) {}

NewHandler::~NewHandler() { std::set_new_handler(previous_); }

}  // namespace volcore
