// What every target's oracle shares.
#pragma once

#include "engine/base/error.h"

namespace stvfuzz {

// Reports a broken oracle and aborts, so libFuzzer and the replay test both
// see it as a crash.
[[noreturn]] void Fail(const char* what);

// Internal errors (code 1) mean the code met a case it does not handle: fail.
void NotInternal(const volcore::ErrorEntry* e, const char* step);

// Every file-system processor (none, FAT, NTFS, ReiserFS, ext2/ext3, swap),
// registered once.
void RegisterProcessors();

}  // namespace stvfuzz
