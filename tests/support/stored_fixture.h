// Volume images kept in the tree, compressed with xz, for states that only an
// outside program can make (a crash of the kernel's driver, say).
#pragma once

#include <string>

namespace stvtest {

// Uncompresses `relative` (a path under the source tree ending in .xz;
// STV_SOURCE_DIR, set by ctest, names the tree) into the folder `dir` and
// answers the path of the result. Throws FixtureError when it cannot.
std::string stored_fixture(const std::string& relative, const std::string& dir);

}  // namespace stvtest
