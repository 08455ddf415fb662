/*
 * Turns the kernel's text about block devices into numbers, byte ranges and names. A device number
 * leads to a /sys folder, whose small files are read one value at a time. A failed read comes back
 * as empty text, which the code here takes to mean the value is absent. Nothing is cached, so
 * separate reads may see different moments.
 */
#include "platform/fryzo/sys_text.h"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/win32/input_file.h"

namespace fryzo {

std::string read_sys(const std::string& path) {
  win32::InputFile in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Text without a colon, such as the empty result of a failed read, leaves *number untouched.
bool parse_devno(const std::string& text, dev_t* number) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  *number = makedev(std::strtoul(text.c_str(), nullptr, 10), std::strtoul(text.c_str() + colon + 1, nullptr, 10));
  return true;
}

std::string sys_block_folder(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::vector<SysPartition> sys_partitions(const std::string& folder) {
  std::vector<SysPartition> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    const std::string base = folder + "/" + e->d_name;
    SysPartition p;
    // The dot test comes first, so "." and ".." are never probed as partitions.
    if (e->d_name[0] == '.' || read_sys(base + "/partition").empty() || !parse_devno(read_sys(base + "/dev"), &p.device))
      continue;
    // /sys counts 512-byte units, whatever the disk's sector size.
    p.first_byte = std::strtoull(read_sys(base + "/start").c_str(), nullptr, 10) * 512;
    // A size of 2048 units gives 1048576 bytes.
    p.bytes = std::strtoull(read_sys(base + "/size").c_str(), nullptr, 10) * 512;
    found.push_back(p);
  }
  ::closedir(dir);
  return found;
}

std::string device_identity(dev_t device) {
  const std::string folder = sys_block_folder(device);
  if (read_sys(folder + "/partition").empty()) return read_sys(folder + "/diskseq");
  // The folder of a partition is within its disk's.
  return read_sys(folder + "/../diskseq") + " " + read_sys(folder + "/start") + " " + read_sys(folder + "/size");
}

std::string device_node(dev_t device) {
  win32::InputFile in(sys_block_folder(device) + "/uevent");
  // "DEVNAME=" is 8 characters long, so an empty name is passed over; "DEVNAME=sda1" gives
  // "/dev/sda1".
  for (std::string line; std::getline(in, line);)
    if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8 && line.find("..") == std::string::npos)
      return "/dev/" + line.substr(8);
  return {};
}

std::string link_text(const std::string& path) {
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  // readlink writes no ending zero, so the length comes from n.
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace fryzo
