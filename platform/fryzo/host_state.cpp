// What Linux knows about a partition device: its mounts and the files open on it.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fryzo/state.h"

namespace fryzo {
namespace {

bool device_number(const std::string& device, dev_t* number) {
  struct stat st;
  if (device.empty() || ::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  *number = st.st_rdev;
  return true;
}

// mountinfo escapes blanks in paths as octal (\040).
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Mount points of a device number, from /proc/self/mountinfo.
std::vector<std::string> mounts_of(dev_t number) {
  std::vector<std::string> points;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, point;
    if (!(fields >> id >> parent >> devno >> root >> point)) continue;
    size_t colon = devno.find(':');
    if (colon == std::string::npos) continue;
    unsigned maj = std::strtoul(devno.c_str(), nullptr, 10);
    unsigned min = std::strtoul(devno.c_str() + colon + 1, nullptr, 10);
    if (makedev(maj, min) == number) points.push_back(unescape(point));
  }
  return points;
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

}  // namespace

std::string partition_device(const std::string& disk_device, int number) {
  if (disk_device.empty()) return "";
  bool digit = disk_device.back() >= '0' && disk_device.back() <= '9';
  std::string device = disk_device + (digit ? "p" : "") + std::to_string(number);
  dev_t n;
  return device_number(device, &n) ? device : "";
}

bool device_mounted(const std::string& device, std::string* mount_point) {
  dev_t number;
  if (!device_number(device, &number)) return false;
  std::vector<std::string> points = mounts_of(number);
  if (points.empty()) return false;
  if (mount_point) *mount_point = points.front();
  return true;
}

bool unmount_device(const std::string& device) {
  dev_t number;
  if (!device_number(device, &number)) return true;
  for (const std::string& point : mounts_of(number))
    if (::umount2(point.c_str(), 0) != 0) return false;
  return mounts_of(number).empty();
}

std::vector<OpenFiles> files_open_on(const std::string& device) {
  std::vector<OpenFiles> result;
  dev_t number;
  if (!device_number(device, &number)) return result;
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
      if (::stat(link.c_str(), &st) != 0 || st.st_dev != number) continue;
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

bool same_device(const std::string& path, const std::string& device) {
  dev_t number;
  struct stat st;
  return device_number(device, &number) && ::stat(path.c_str(), &st) == 0 && st.st_dev == number;
}

}  // namespace fryzo
