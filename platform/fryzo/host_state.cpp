// What Linux knows about a volume: the block devices that show it and their
// mounts.
//
// Notes: a partition reaches the host either as the drive's own partition
// device (sdb1, loop0p1) or as a loop device set up over the drive's file at
// the partition's offset (losetup -o), which is how an image's partition is
// mounted where the kernel does not scan loop devices for partitions. A loop
// device's backing file is only looked up when it lies on the drive's own
// file system: one on a share whose server does not answer would hold the
// look-up for good.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"
#include "platform/stvattach/state/mounts.h"

namespace fryzo {
namespace {

struct LoopInfo {
  dev_t device = 0;
  std::string backing;  // the backing file's path, as the kernel names it
  uint64_t offset = 0;
  uint64_t size_limit = 0;
};

bool loop_info(const std::string& name, LoopInfo* info) {
  std::string base = "/sys/block/" + name;
  info->backing = read_sys(base + "/loop/backing_file");
  if (info->backing.empty() || !parse_devno(read_sys(base + "/dev"), &info->device)) return false;
  info->offset = std::strtoull(read_sys(base + "/loop/offset").c_str(), nullptr, 10);
  info->size_limit = std::strtoull(read_sys(base + "/loop/sizelimit").c_str(), nullptr, 10);
  return true;
}

// A file's kind and identity, asked without syncing: what the kernel holds
// answers, only the names are looked up.
bool file_status(const std::string& path, struct statx* st) {
  return ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, st) == 0;
}

dev_t device_of(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

// The devices of the mounts a path lies on, by its name alone: those on the
// deepest mount point that holds it (mounts stacked on one folder all count).
std::vector<dev_t> file_systems_holding(const std::vector<stvattach::MountEntry>& table, const std::string& path) {
  std::vector<dev_t> devices;
  size_t deepest = 0;
  for (const stvattach::MountEntry& mount : table) {
    dev_t number;
    if (!path_under(path, mount.point) || !parse_devno(mount.device, &number) || mount.point.size() < deepest)
      continue;
    if (mount.point.size() > deepest) devices.clear();
    deepest = mount.point.size();
    devices.push_back(number);
  }
  return devices;
}

}  // namespace

bool path_under(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

bool loop_over_regular_file(dev_t device) {
  std::string backing = read_sys("/sys/block/loop" + std::to_string(minor(device)) + "/loop/backing_file");
  struct statx st {};
  return !backing.empty() && file_status(backing, &st) && S_ISREG(st.stx_mode);
}

void identify_backing(Drive& d, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    d.file_dev = st.st_dev;
    d.file_ino = st.st_ino;
    d.file_path = link_text("/proc/self/fd/" + std::to_string(fd));
    return;
  }
  LoopInfo info;
  struct statx backing {};
  if (S_ISBLK(st.st_mode) && loop_info("loop" + std::to_string(minor(st.st_rdev)), &info) &&
      info.device == st.st_rdev && file_status(info.backing, &backing)) {
    d.file_dev = device_of(backing);
    d.file_ino = backing.stx_ino;
    d.file_path = info.backing;
    d.file_offset = info.offset;
  }
}

std::vector<dev_t> volume_devices(const Drive& d, const Volume& v) {
  std::vector<dev_t> devices;
  dev_t number;
  if (d.block_device && v.partition_number) {
    std::string disk = base_name(d.path);
    bool digit = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
    std::string part = disk + (digit ? "p" : "") + std::to_string(v.partition_number);
    if (parse_devno(read_sys("/sys/block/" + disk + "/" + part + "/dev"), &number)) devices.push_back(number);
  }
  if (!d.file_ino) return devices;
  uint64_t offset = d.file_offset + v.first_sector * d.sector_size;
  uint64_t bytes = v.sector_count * d.sector_size;
  const std::vector<stvattach::MountEntry> table = stvattach::mount_table();
  const std::vector<dev_t> drive_file_systems = file_systems_holding(table, d.file_path);
  DIR* dir = ::opendir("/sys/block");
  if (!dir) return devices;
  while (dirent* e = ::readdir(dir)) {
    LoopInfo info;
    if (std::string(e->d_name).rfind("loop", 0) != 0 || !loop_info(e->d_name, &info) || info.offset != offset ||
        (info.size_limit != 0 && info.size_limit > bytes))
      continue;
    // Only a file on the drive's own file system can be the drive's file.
    std::vector<dev_t> holding = file_systems_holding(table, info.backing);
    if (std::none_of(holding.begin(), holding.end(), [&](dev_t fs) {
          return std::find(drive_file_systems.begin(), drive_file_systems.end(), fs) != drive_file_systems.end();
        }))
      continue;
    struct statx backing {};
    if (file_status(info.backing, &backing) && device_of(backing) == d.file_dev && backing.stx_ino == d.file_ino)
      devices.push_back(info.device);
  }
  ::closedir(dir);
  return devices;
}

std::vector<std::string> mount_points(dev_t device) {
  std::vector<std::string> points;
  for (const stvattach::MountEntry& mount : stvattach::mount_table()) {
    dev_t number;
    if (parse_devno(mount.device, &number) && number == device) points.push_back(mount.point);
  }
  return points;
}

bool unmount_all(dev_t device) {
  for (const std::string& point : mount_points(device)) ::umount2(point.c_str(), 0);
  return mount_points(device).empty();
}

std::optional<dev_t> path_device(const std::string& path) {
  // A file about to be made is on the volume of the nearest folder that exists.
  std::string probe = path;
  struct statx st {};
  while (!file_status(probe, &st)) {
    size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos || probe == "/") return std::nullopt;
    probe = slash == 0 ? "/" : probe.substr(0, slash);
  }
  return device_of(st);
}

}  // namespace fryzo
