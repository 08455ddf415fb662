// scratch_leftovers.cpp --- mounts and loop devices under scratch folders, and folders of ended test processes
//
// Notes: a case killed by its time limit runs no destructor: its loop devices
// stay attached and its mounts mounted. The next test process sweeps them,
// touching only scratch folders of this user whose lock it can take, and only
// what is mounted inside them or backed by a file inside them. A folder is
// removed only while its lock is held: of two sweeps only one takes it, and
// one that ends half-way leaves it to the next. Mounts go lazily: one served
// by a stopped FUSE server would hang an ordinary unmount.
#include "tests/support/scratch_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/stvattach/state/mounts.h"
#include "tests/support/run.h"

namespace stvtest {
namespace {

bool at_or_below(const std::string& path, const std::string& folder) {
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

std::vector<std::string> mounts_under(const std::string& folder) {
  std::vector<std::string> points;
  for (const stvattach::MountEntry& mount : stvattach::mount_table())
    if (at_or_below(mount.point, folder)) points.push_back(mount.point);
  return points;
}

void unmount(const std::string& point) {
  if (::umount2(point.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0) return;
  // A user's own FUSE mount is unmounted through fusermount3.
  try {
    run({"fusermount3", "-u", "-z", point});
  } catch (const FixtureError&) {
  }
}

void detach_loops_under(const std::string& folder) {
  DIR* block = ::opendir("/sys/block");
  if (block == nullptr) return;
  std::vector<std::string> loops;
  while (const dirent* e = ::readdir(block)) {
    const std::string name = e->d_name;
    if (name.rfind("loop", 0) != 0) continue;
    std::ifstream file("/sys/block/" + name + "/loop/backing_file");
    std::string backing;
    std::getline(file, backing);
    const std::string deleted = " (deleted)";
    if (backing.size() > deleted.size() && backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0)
      backing.resize(backing.size() - deleted.size());
    if (!backing.empty() && at_or_below(backing, folder)) loops.push_back("/dev/" + name);
  }
  ::closedir(block);
  for (const std::string& loop : loops) {
    try {
      run({"losetup", "-d", loop});
    } catch (const FixtureError&) {
    }
  }
}

}  // namespace

long scratch_owner(const std::string& name) {
  const size_t prefix = sizeof kScratchPrefix - 1;
  if (name.compare(0, prefix, kScratchPrefix) != 0) return 0;
  size_t end = prefix;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == prefix || end - prefix > 9 || end + 1 >= name.size() || name[end] != '.') return 0;
  return std::strtol(name.c_str() + prefix, nullptr, 10);
}

int lock_scratch(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // A sweep removes a folder only while it holds the lock: once the lock is
  // ours, a folder still linked under its name stays ours.
  struct stat held {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    return fd;
  ::close(fd);
  return -1;
}

bool release_mounts_and_loops(const std::string& folder) {
  // Mount points and backing files are listed resolved.
  std::error_code ec;
  std::string real = std::filesystem::canonical(folder, ec).string();
  if (ec) real = folder;
  std::vector<std::string> points = mounts_under(real);
  if (!points.empty()) {
    // Deepest first: a drive mounted from a file inside another mount.
    std::sort(points.rbegin(), points.rend());
    for (const std::string& point : points) unmount(point);
  }
  detach_loops_under(real);
  return points.empty() || mounts_under(real).empty();
}

void sweep_dead_scratch(const std::string& base) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (scratch_owner(name) <= 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    const int lock = lock_scratch(::dirfd(dir), name);
    if (lock < 0) continue;
    const std::string path = base + "/" + name;
    std::error_code ec;
    if (release_mounts_and_loops(path)) std::filesystem::remove_all(path, ec);
    ::close(lock);
  }
  ::closedir(dir);
}

}  // namespace stvtest
