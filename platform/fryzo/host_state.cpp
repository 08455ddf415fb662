// What Linux knows about a volume: the block devices that show it, their mounts
// and the files open on them.
//
// Notes: a partition reaches the host either as the drive's own partition
// device (sdb1, loop0p1) or as a loop device set up over the drive's file at
// the partition's offset (losetup -o), which is how an image's partition is
// mounted where the kernel does not scan loop devices for partitions.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <cstdlib>
#include <sstream>

#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"
#include "platform/stvattach/state/mounts.h"

namespace fryzo {
namespace {

bool parse_devno(const std::string& text, dev_t* number) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  *number = makedev(std::strtoul(text.c_str(), nullptr, 10), std::strtoul(text.c_str() + colon + 1, nullptr, 10));
  return true;
}

std::u16string to_utf16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8Lenient(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                       text.data(), static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

struct LoopInfo {
  dev_t device = 0;
  dev_t file_dev = 0;
  ino_t file_ino = 0;
  uint64_t offset = 0;
  uint64_t size_limit = 0;
};

bool loop_info(const std::string& name, LoopInfo* info) {
  std::string base = "/sys/block/" + name;
  std::string backing = read_sys(base + "/loop/backing_file");
  struct stat st;
  if (backing.empty() || ::stat(backing.c_str(), &st) != 0) return false;
  if (!parse_devno(read_sys(base + "/dev"), &info->device)) return false;
  info->file_dev = st.st_dev;
  info->file_ino = st.st_ino;
  info->offset = std::strtoull(read_sys(base + "/loop/offset").c_str(), nullptr, 10);
  info->size_limit = std::strtoull(read_sys(base + "/loop/sizelimit").c_str(), nullptr, 10);
  return true;
}

}  // namespace

bool loop_over_regular_file(dev_t device) {
  std::string backing = read_sys("/sys/block/loop" + std::to_string(minor(device)) + "/loop/backing_file");
  struct stat st;
  return !backing.empty() && ::stat(backing.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void identify_backing(Drive& d, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    d.file_dev = st.st_dev;
    d.file_ino = st.st_ino;
    return;
  }
  LoopInfo info;
  if (S_ISBLK(st.st_mode) && loop_info("loop" + std::to_string(minor(st.st_rdev)), &info) &&
      info.device == st.st_rdev) {
    d.file_dev = info.file_dev;
    d.file_ino = info.file_ino;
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
  DIR* dir = ::opendir("/sys/block");
  if (!dir) return devices;
  while (dirent* e = ::readdir(dir)) {
    LoopInfo info;
    if (std::string(e->d_name).rfind("loop", 0) != 0 || !loop_info(e->d_name, &info)) continue;
    if (info.file_dev == d.file_dev && info.file_ino == d.file_ino && info.offset == offset &&
        (info.size_limit == 0 || info.size_limit <= bytes))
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

std::vector<OpenFiles> files_open_on(dev_t device) {
  std::vector<OpenFiles> result;
  DIR* proc = ::opendir("/proc");
  if (!proc) return result;
  while (dirent* p = ::readdir(proc)) {
    char* end;
    unsigned long pid = std::strtoul(p->d_name, &end, 10);
    if (*end || !pid) continue;
    std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;
    OpenFiles entry{static_cast<uint32_t>(pid), {}};
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      std::string link = fd_dir + "/" + f->d_name;
      struct stat st;
      if (::stat(link.c_str(), &st) != 0 || st.st_dev != device) continue;
      char target[4096];
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0) entry.names.push_back(to_utf16(std::string(target, n)));
    }
    ::closedir(fds);
    if (!entry.names.empty()) result.push_back(std::move(entry));
  }
  ::closedir(proc);
  return result;
}

bool path_on(const std::string& path, dev_t device) {
  // A file about to be made is on the volume of the nearest folder that exists.
  std::string probe = path;
  struct stat st;
  while (::stat(probe.c_str(), &st) != 0) {
    size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos || probe == "/") return false;
    probe = slash == 0 ? "/" : probe.substr(0, slash);
  }
  return st.st_dev == device;
}

}  // namespace fryzo
