/*
 * Reads loop device state from two sources: the text attributes under /sys/block, looked up by
 * name, and the driver's status record, fetched by ioctl on an open descriptor. The first gives
 * the backing file's name and the size shown; the second gives its device and inode, which still
 * identify the file after a rename.
 */
#include "platform/fryzo/loop_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"

namespace fryzo {
namespace {

// A device number as the loop driver records it (the kernel's 32-bit
// "huge" encoding).
dev_t recorded_device(uint64_t number) {
  // The minor's bits lie on both sides of the major's: 0x100812 gives major 8 and minor 0x112,
  // from 0x12 and 0x100.
  return makedev(static_cast<unsigned>((number & 0xfff00) >> 8),
                 static_cast<unsigned>((number & 0xff) | ((number >> 12) & 0xfff00)));
}

}  // namespace

bool loop_info(const std::string& name, LoopInfo* info) {
  const std::string base = "/sys/block/" + name;
  info->name = name;
  info->backing = read_sys(base + "/loop/backing_file");
  // On failure name and backing are already overwritten, so info counts only after true.
  if (info->backing.empty() || !parse_devno(read_sys(base + "/dev"), &info->device)) return false;
  info->offset = std::strtoull(read_sys(base + "/loop/offset").c_str(), nullptr, 10);
  // /sys counts 512-byte units.
  info->bytes = std::strtoull(read_sys(base + "/size").c_str(), nullptr, 10) * 512;
  return true;
}

std::vector<LoopInfo> set_up_loops() {
  std::vector<LoopInfo> loops;
  DIR* dir = ::opendir("/sys/block");
  if (!dir) return loops;
  while (dirent* e = ::readdir(dir)) {
    LoopInfo info;
    if (std::string(e->d_name).rfind("loop", 0) == 0 && loop_info(e->d_name, &info)) loops.push_back(info);
  }
  ::closedir(dir);
  return loops;
}

std::optional<LoopBacking> loop_backing(int fd) {
  struct loop_info64 info {};
  // Also fails for a loop with no file bound.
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

}  // namespace fryzo
