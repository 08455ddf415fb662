// mounts.h --- the mounts and helper processes behind the attach state
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stvattach {

struct MountEntry {
  std::string device;   // "major:minor" of the mounted device
  std::string point;    // the folder, unescaped
  std::string type;     // "fuse.fusefat", "fuse", ...
  std::string options;  // the mount's own options ("ro,nosuid,...")
};
// This process's mount table (/proc/self/mountinfo).
std::vector<MountEntry> mount_table();

// Whether a file system is mounted on `folder`.
bool is_mounted(const std::string& folder);
// Unmounts `folder` with fusermount3 (lazily: detached now, gone once the
// last user lets go). True when nothing is mounted there afterwards; a busy
// folder stays mounted unless `lazy`.
bool unmount(const std::string& folder, bool lazy);
// Whether `pid` is a running attach helper of this user.
bool helper_alive(int64_t pid);

}  // namespace stvattach
