// mounts.h --- the mounts and helper processes behind the attach state
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stvattach {

struct MountEntry {
  std::string device{};   // "major:minor" of the mounted device
  std::string point{};    // the folder, unescaped
  std::string type{};     // "fuse.fusefat", "fuse", ...
  std::string options{};  // the mount's own options ("ro,nosuid,...")
  std::string source{};   // what is mounted, unescaped
  std::string super{};    // the file system's options ("user_id=0,...")
};
// This process's mount table (/proc/self/mountinfo).
std::vector<MountEntry> mount_table();

// The source the helper gives the partition file's mount.
inline constexpr const char* kFileMountSource = "stvattach";

// The topmost mount on `point` (a resolved path), if any.
std::optional<MountEntry> mount_at(const std::string& point);
// Whether a file system is mounted on `folder`.
bool is_mounted(const std::string& folder);
// Whether `mount` is one the helpers make: a partition file, or a drive
// mounted from a partition file in `filesFolder` (a resolved path).
bool is_attach_mount(const MountEntry& mount, const std::string& filesFolder);
// Unmounts the mount `expected` names with fusermount3, lazily when `lazy`
// (detached now, gone once the last user lets go), and only while the
// topmost mount on its point is that one: same source and, when `expected`
// has one, same device. True when it is gone afterwards (or was already); a
// busy one stays unless `lazy`, and a mount that is not it is left alone.
bool unmount(const MountEntry& expected, bool lazy);
// Waits for the child `pid` up to `seconds`; past that it is killed. True
// when it ended by itself, with its wait status in `status`.
bool reap(pid_t pid, int seconds, int* status = nullptr);
// Whether `pid` is a running attach helper of this user.
bool helper_alive(int64_t pid);

}  // namespace stvattach
