// mounts.h --- the mounts and helper processes behind the attach state
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stvattach {

struct MountEntry {
  std::string id{};       // the mount's id in the table
  std::string device{};   // "major:minor" of the mounted device
  std::string point{};    // the folder, unescaped
  std::string type{};     // "fuse.fusefat", "fuse", ...
  std::string options{};  // the mount's own options ("ro,nosuid,...")
  std::string source{};   // what is mounted, unescaped
  std::string super{};    // the file system's options ("user_id=0,...")
};
// This process's mount table (/proc/self/mountinfo).
std::vector<MountEntry> mount_table();

// The sources the helper gives the partition file's mount and the drive's.
// Neither holds a path: nothing of a path is ever read as a mount option.
inline constexpr const char* kFileMountSource = "stvattach";
inline constexpr const char* kDriveMountSource = "stvattach-drive";

// A copy of a held handle that programs started meanwhile inherit, named by
// its /proc/self/fd path: what a mount tool gets instead of a path it would
// look up again. The copy closes with the object.
class HandlePath {
 public:
  explicit HandlePath(int fd);
  HandlePath(const HandlePath&) = delete;
  HandlePath& operator=(const HandlePath&) = delete;
  ~HandlePath();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // "/proc/self/fd/N", valid in this process and in the programs it starts.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

// The topmost mount on the folder `name` in the held folder `parent`, found
// by the mount id the kernel gives for that folder (its file system is not
// asked); none when nothing is mounted there.
std::optional<MountEntry> mount_on(int parent, const std::string& name);
// Whether `mount` is the one `expected` names: the same source and, when
// `expected` has one, the same device.
bool is_mount_of(const MountEntry& mount, const MountEntry& expected);
// Whether `mount` is one the helpers make: a partition file, or a drive
// mounted from one.
bool is_attach_mount(const MountEntry& mount);
// Unmounts the topmost mount on `name` in `parent` with fusermount3 (given
// the folder as a handle path), lazily when `lazy` (detached now, gone once
// the last user lets go), and only while it is the one `expected` names:
// same source and, when `expected` has one, same device. True when it is
// gone afterwards (or was already); a busy one stays unless `lazy`, and a
// mount that is not it is left alone.
bool unmount(int parent, const std::string& name, const MountEntry& expected, bool lazy);
// Waits for the child `pid` up to `seconds`; past that it is killed. True
// when it ended by itself, with its wait status in `status`.
bool reap(pid_t pid, int seconds, int* status = nullptr);
// Whether `pid` is a running attach helper of this user.
bool helper_alive(int64_t pid);

}  // namespace stvattach
