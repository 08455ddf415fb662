// What every target's oracle shares.
#include "tests/fuzz/oracle.h"

#include <cstdio>
#include <cstdlib>

#include "fsnone/fs_none.h"
#include "generic/iface.h"

namespace stvfuzz {

// Ends the process when an oracle breaks, counts error code 1 as such a break while null and other
// codes pass, and registers the file-system processors.
void Fail(const char* what) {
  std::fprintf(stderr, "fuzz oracle failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void NotInternal(const volcore::ErrorEntry* e, const char* step) {
  if (volcore::ErrorCode(e) != 1) return;
  std::fprintf(stderr, "%s: %s\n", step, volcore::ErrorText(e));
  Fail("an internal error");
}

void RegisterProcessors() {
  // A static's initialiser runs on the first call only, so a target can call this for every input
  // without registering twice.
  static const bool registered = [] {
    volcore::RegisterNoFSProcessor();
    volcore::RegisterFAT16Processor();
    volcore::RegisterFAT32Processor();
    volcore::RegisterNTFSProcessor();
    volcore::RegisterReiserFSProcessor();
    volcore::RegisterExt2fsProcessor();
    volcore::RegisterExt3fsProcessor();
    volcore::RegisterLinuxSwapProcessor();
    return true;
  }();
  (void)registered;
}

}  // namespace stvfuzz
