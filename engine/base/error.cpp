// error.cpp --- lookups over the error table and the allocation-failure handler
#include "engine/base/error.h"

#include "engine/base/thread_new_handler.h"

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

namespace {

// The handler of the calling thread: two threads reading archives at once
// must not swap each other's handlers in the process-wide slot.
thread_local void (*threadHandler)() = nullptr;

void RunThreadHandler() {
  if (void (*h)() = threadHandler) h();
  else throw std::bad_alloc();
}

}  // namespace

void (*SetThreadNewHandler(void (*handler)()))() {
  static const bool installed = (std::set_new_handler(&RunThreadHandler), true);
  (void)installed;
  void (*previous)() = threadHandler;
  threadHandler = handler;
  return previous;
}

void (*GetThreadNewHandler())() { return threadHandler; }

NewHandler::NewHandler() : previous_(SetThreadNewHandler(&ThrowNotEnoughMemory)) {}

NewHandler::~NewHandler() { SetThreadNewHandler(previous_); }

}  // namespace volcore
