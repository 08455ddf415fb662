// What Linux knows about a volume: the block devices that show it and their
// mounts.
//
// Notes: a volume's bytes reach the host through the drive's own partition
// device (sdb1, loop0p1) and through every loop device set up over them: over
// the drive's file (losetup -o at the partition's offset, or over the whole
// image with its own partitions, losetup -P), over the disk's device node or
// over the partition's. A loop shows the volume through its partitions that
// overlap the volume's bytes, or as a whole when it has none. A loop device's
// backing-file name is never looked up: it may lead, through a link or
// another mount namespace, into a file system that does not answer. The loop
// is over the drive when the kernel names its backing file as it names the
// drive's own file (or as /dev names the disk's or the partition's node), and
// the file or device it recorded is that one. (That record costs the backing
// file system one attribute read, which is why the names are compared first:
// a loop over a file elsewhere is not asked.)
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"
#include "platform/stvattach/state/mounts.h"

namespace fryzo {
namespace {

struct LoopInfo {
  dev_t device = 0;
  std::string backing;  // the backing file's name, as the kernel gives it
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

// A device number as the loop driver records it (the kernel's 32-bit
// "huge" encoding).
dev_t recorded_device(uint64_t number) {
  return makedev(static_cast<unsigned>((number & 0xfff00) >> 8),
                 static_cast<unsigned>((number & 0xff) | ((number >> 12) & 0xfff00)));
}

// What the kernel recorded of a loop device's backing file.
struct LoopBacking {
  dev_t file_dev = 0;
  ino_t file_ino = 0;
  dev_t file_rdev = 0;  // not 0: the backing file is a device
  uint64_t offset = 0;
};

std::optional<LoopBacking> loop_backing(int fd) {
  struct loop_info64 info {};
  if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return std::nullopt;
  return LoopBacking{recorded_device(info.lo_device), static_cast<ino_t>(info.lo_inode),
                     recorded_device(info.lo_rdevice), info.lo_offset};
}

std::optional<LoopBacking> loop_backing_of(dev_t device) {
  const int fd = open_device(device, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::optional<LoopBacking> backing = loop_backing(fd);
  ::close(fd);
  return backing;
}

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

std::vector<ShownBytes> loops_showing(const Drive& d, uint64_t start, uint64_t bytes, std::optional<dev_t> partition,
                                      bool to_claim) {
  // The places the bytes lie in that a loop may be set up over, each named as
  // the kernel names a loop's backing file, with where the bytes start in it.
  struct Place {
    std::string name;
    dev_t node = 0;  // 0: the drive's file
    uint64_t at = 0;
  };
  std::vector<Place> places;
  if (d.file_ino && !d.file_path.empty()) places.push_back({d.file_path, 0, d.file_offset + start});
  if (d.block_device) {
    places.push_back({device_node(d.device), d.device, start});
    if (partition) places.push_back({device_node(*partition), *partition, 0});
  }
  std::vector<ShownBytes> devices;
  DIR* dir = ::opendir("/sys/block");
  if (!dir) return devices;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    LoopInfo info;
    if (name.rfind("loop", 0) != 0 || !loop_info(name, &info) || (d.block_device && info.device == d.device)) continue;
    auto place = std::find_if(places.begin(), places.end(),
                              [&](const Place& p) { return !p.name.empty() && p.name == info.backing; });
    if (place == places.end()) continue;
    // The name may be another file's in another mount namespace: what the
    // loop driver recorded decides.
    std::optional<LoopBacking> backing = loop_backing_of(info.device);
    if (!backing || (place->node ? backing->file_rdev != place->node
                                 : backing->file_rdev || backing->file_dev != d.file_dev ||
                                       backing->file_ino != d.file_ino))
      continue;
    // Where the bytes lie in the loop, and whether any of them is shown.
    const uint64_t loop_bytes = std::strtoull(read_sys("/sys/block/" + name + "/size").c_str(), nullptr, 10) * 512;
    if (place->at + bytes <= backing->offset || place->at >= backing->offset + loop_bytes) continue;
    const uint64_t from = place->at > backing->offset ? place->at - backing->offset : 0;
    const uint64_t to = place->at + bytes - backing->offset;
    // The loop's first byte on the drive (the place's byte `at` is the
    // drive's byte `start`); a loop that begins before the drive shows it
    // from its first byte.
    const int64_t first = static_cast<int64_t>(start + backing->offset) - static_cast<int64_t>(place->at);
    auto on_drive = [&](dev_t device, uint64_t at, uint64_t count) {
      const int64_t begin = first + static_cast<int64_t>(at), end = begin + static_cast<int64_t>(count);
      const uint64_t kept = static_cast<uint64_t>(std::max<int64_t>(begin, 0));
      devices.push_back({device, kept, end > static_cast<int64_t>(kept) ? static_cast<uint64_t>(end) - kept : 0});
    };
    // A partitioned loop shows them through its partitions too. Their claims
    // hold it (a mount of the whole loop refuses them), and the whole loop's
    // would be refused for a partition of it that holds other bytes.
    bool through_partitions = false;
    for (const SysPartition& p : sys_partitions("/sys/block/" + name))
      if (p.first_byte < to && from < p.first_byte + p.bytes) {
        on_drive(p.device, p.first_byte, p.bytes);
        through_partitions = true;
      }
    if (!through_partitions || !to_claim) on_drive(info.device, 0, loop_bytes);
  }
  ::closedir(dir);
  return devices;
}

std::vector<dev_t> loops_over(const Drive& d, uint64_t start, uint64_t bytes, std::optional<dev_t> partition,
                              bool to_claim) {
  std::vector<dev_t> devices;
  for (const ShownBytes& shown : loops_showing(d, start, bytes, partition, to_claim)) devices.push_back(shown.device);
  return devices;
}

namespace {

std::vector<dev_t> devices_of(const Drive& d, const Volume& v, bool to_claim) {
  std::vector<dev_t> devices;
  std::optional<dev_t> partition = partition_device(d, v);
  if (partition) devices.push_back(*partition);
  std::vector<dev_t> loops =
      loops_over(d, v.first_sector * d.sector_size, v.sector_count * d.sector_size, partition, to_claim);
  devices.insert(devices.end(), loops.begin(), loops.end());
  return devices;
}

}  // namespace

std::vector<dev_t> volume_devices(const Drive& d, const Volume& v) { return devices_of(d, v, false); }

std::vector<dev_t> volume_claims(const Drive& d, const Volume& v) { return devices_of(d, v, true); }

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
