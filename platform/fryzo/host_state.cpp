// What Linux knows about a volume: the block devices that show it and their
// mounts.
//
// Notes: a volume's bytes reach the host through the drive's own partition
// device (sdb1, loop0p1) and through every device the kernel stacks over
// them (device_stack.h): a partition node the table no longer has, loops
// over the drive's file, the disk's node, a partition's node or another such
// loop, and what device-mapper or md build over any of them. Of a loop with
// partitions, those that show the volume's bytes stand for it in the claims.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include "platform/fryzo/device_stack.h"
#include "platform/fryzo/loop_record.h"
#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"
#include "platform/stvattach/state/mounts.h"

namespace fryzo {
namespace {

// A file's kind and identity, asked without syncing: what the kernel holds
// answers, only the names are looked up.
bool file_status(const std::string& path, struct statx* st) {
  return ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, st) == 0;
}

dev_t device_of(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

}  // namespace

bool path_under(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

bool loop_over_regular_file(int fd) {
  std::optional<LoopBacking> backing = loop_backing(fd);
  return backing && backing->file_ino && !backing->file_rdev;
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
  if (!S_ISBLK(st.st_mode)) return;
  d.device = st.st_rdev;
  LoopInfo info;
  std::optional<LoopBacking> backing;
  if (loop_info("loop" + std::to_string(minor(st.st_rdev)), &info) && info.device == st.st_rdev &&
      (backing = loop_backing(fd)) && !backing->file_rdev) {
    d.file_dev = backing->file_dev;
    d.file_ino = backing->file_ino;
    d.file_path = info.backing;
    d.file_offset = backing->offset;
  }
}

std::optional<dev_t> partition_device(const Drive& d, const Volume& v) {
  if (!d.block_device || !v.partition_number) return std::nullopt;
  std::string disk = base_name(d.path);
  bool digit = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
  std::string part = disk + (digit ? "p" : "") + std::to_string(v.partition_number);
  dev_t number;
  if (!parse_devno(read_sys("/sys/block/" + disk + "/" + part + "/dev"), &number)) return std::nullopt;
  return number;
}

namespace {

std::vector<dev_t> devices_of(const std::vector<StackedDevice>& stack, const Drive& d, const Volume& v, bool to_claim) {
  std::vector<dev_t> devices;
  std::optional<dev_t> partition = partition_device(d, v);
  if (partition) devices.push_back(*partition);
  for (const ShownBytes& shown :
       stacked_over(stack, v.first_sector * d.sector_size, v.sector_count * d.sector_size, to_claim))
    if (std::find(devices.begin(), devices.end(), shown.device) == devices.end()) devices.push_back(shown.device);
  return devices;
}

}  // namespace

std::vector<dev_t> volume_devices(const std::vector<StackedDevice>& stack, const Drive& d, const Volume& v) {
  return devices_of(stack, d, v, false);
}

std::vector<dev_t> volume_claims(const std::vector<StackedDevice>& stack, const Drive& d, const Volume& v) {
  return devices_of(stack, d, v, true);
}

std::vector<dev_t> volume_devices(const Drive& d, const Volume& v) { return volume_devices(stacked_devices(d), d, v); }

std::vector<dev_t> volume_claims(const Drive& d, const Volume& v) { return volume_claims(stacked_devices(d), d, v); }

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
