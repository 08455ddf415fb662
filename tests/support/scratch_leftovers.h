// What a test's scratch folder can hold beyond files: mounts and loop devices,
// released when the folder goes, and folders of test processes that were killed.
#pragma once

#include <string>

namespace stvtest {

// Scratch folders are named "stvtest.<pid of the test process>.XXXXXX". The
// number is for people: in another pid namespace it names another process or
// none. The process that made a folder holds a lock (flock) on it as long as
// it runs, which every namespace sees: a folder whose lock is free was left.
inline constexpr char kScratchPrefix[] = "stvtest.";

// The process that made the scratch folder named `name` (a name, not a path),
// as numbered where it ran; 0 when the name is no scratch folder's.
long scratch_owner(const std::string& name);

// Opens the folder `name` in the folder `dir` (a file descriptor, or
// AT_FDCWD), following no link, and takes its lock without waiting. Answers
// the handle (closed on exec, so that no started program holds the lock)
// when the lock was free and the folder is still there under that name,
// else -1: its owner runs, or a sweep has taken it.
int lock_scratch(int dir, const std::string& name);

// Lazily unmounts every mount at or below `folder`, deepest first, and
// detaches every loop device whose backing file lies below it. Answers
// whether no mount is left there: only then may the folder's tree be walked.
bool release_mounts_and_loops(const std::string& folder);

// The scratch folders of this user in `base` whose test process has ended
// (killed by its time limit, say): each is locked, its mounts and loop
// devices released and it is removed. Nothing else in `base` is touched.
void sweep_dead_scratch(const std::string& base);

}  // namespace stvtest
