// What a test's scratch folder can hold beyond files: mounts and loop devices,
// released when the folder goes, and folders of test processes that were killed.
#pragma once

#include <string>

namespace stvtest {

// Scratch folders are named "stvtest.<pid of the test process>.XXXXXX", so
// that a folder whose process has ended is told from one in use by its name.
inline constexpr char kScratchPrefix[] = "stvtest.";

// The process that made the scratch folder named `name` (a name, not a path);
// 0 when the name is no scratch folder's.
long scratch_owner(const std::string& name);

// Lazily unmounts every mount at or below `folder`, deepest first, and
// detaches every loop device whose backing file lies below it. Answers
// whether no mount is left there: only then may the folder's tree be walked.
bool release_mounts_and_loops(const std::string& folder);

// The scratch folders in `base` whose test process has ended (killed by its
// time limit, say): each is claimed, its mounts and loop devices released and
// it is removed. Nothing else in `base` is touched.
void sweep_dead_scratch(const std::string& base);

}  // namespace stvtest
