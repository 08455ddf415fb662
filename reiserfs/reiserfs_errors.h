// reiserfs_errors.h --- error entries and exception classes of the ReiserFS module
//
// Code 1 entries: programming errors, reported with the module's source path.
#pragma once

#include "engine/base/error.h"

namespace volcore::reiser_errors {

#define STV_REISER_INTERNAL(name, text) \
  inline constexpr ErrorEntry name{1, "Internal error: " text " in reiserfs\\fs_reis"}

STV_REISER_INTERNAL(kFittingImpossible, "fitting is impossible");
STV_REISER_INTERNAL(kNoBlocksToProcess, "no blocks to process");
STV_REISER_INTERNAL(kNotAllProcessed, "not all blocks are processed");
STV_REISER_INTERNAL(kSafeShrinkBlocks, "invalid value of SafeShrinkBlocks");
STV_REISER_INTERNAL(kCountMismatch, "number of copied sectors differs from counted");
STV_REISER_INTERNAL(kRemapInvalid, "invalid block in RemapBlock");
STV_REISER_INTERNAL(kRemapFree, "free block in RemapBlock");
STV_REISER_INTERNAL(kCopiedInvalid, "invalid block in BlockIsCopied");
STV_REISER_INTERNAL(kCopiedFree, "free block in BlockIsCopied");
STV_REISER_INTERNAL(kNodeBecameCorrupted, "node became corrupted");
STV_REISER_INTERNAL(kRemapIncorrect, "block remap function is incorrect");

#undef STV_REISER_INTERNAL

}  // namespace volcore::reiser_errors

namespace volcore {

// A tree node whose structure is damaged ("Node corrupted").
class CorruptNodeError : public Error {
 public:
  CorruptNodeError() : Error(ErrNode) {}
};

// The layout calculation cannot place a relocation window; caught inside it.
class FittingImpossible : public Error {
 public:
  FittingImpossible() : Error(reiser_errors::kFittingImpossible) {}
};

}  // namespace volcore
