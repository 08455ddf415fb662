// mounts.h --- the mounts behind the attach state
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stvattach {

struct MountEntry {
  std::string id{};       // the mount's id in the table
  std::string device{};   // "major:minor" of the mounted device
  std::string root{};     // the folder of its file system it shows ("/" for all of it), unescaped
  std::string point{};    // the folder, unescaped
  std::string type{};     // "fuse.fusefat", "fuse", ...
  std::string options{};  // the mount's own options ("ro,nosuid,...")
  std::string source{};   // what is mounted, unescaped
  std::string super{};    // the file system's options ("user_id=0,...")
};
// This process's mount table (/proc/self/mountinfo).
std::vector<MountEntry> mount_table();

// The folders of this process's mount table that show the folder `below`
// (names under the root of the mount with id `id`, "" for that root): one
// under every mount of the same file system whose root holds it, the mount
// `id` among them. A bind mount of /etc/ssl shows "/etc/ssl" of the root
// file system, and so does the mount on "/", as /etc/ssl. Empty when the
// table has no mount `id`.
std::vector<std::string> places_shown(uint64_t id, const std::string& below);
// The same for the folder a resolved path (no links, "." or "..") names;
// just that path when its mount cannot be told.
std::vector<std::string> places_of(const std::string& resolved);

// The sources the helper gives the partition file's mount and the drive's.
// Neither holds a path: nothing of a path is ever read as a mount option.
inline constexpr const char* kFileMountSource = "stvattach";
inline constexpr const char* kDriveMountSource = "stvattach-drive";

// A copy of a held handle, named by its /proc/self/fd path, for FUSE's own
// mount call in this process: when it runs fusermount3 for a user who is not
// root, that program inherits the copy (the one descriptor of this process's
// own it gets beside FUSE's). Programs this system starts get their handles
// through passed_descriptors.h instead. The copy closes with the object.
class HandlePath {
 public:
  explicit HandlePath(int fd);
  HandlePath(const HandlePath&) = delete;
  HandlePath& operator=(const HandlePath&) = delete;
  ~HandlePath();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // "/proc/self/fd/N", valid in this process and in the programs FUSE starts.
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

}  // namespace stvattach
