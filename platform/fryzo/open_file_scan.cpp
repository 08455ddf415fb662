// Files the processes of the machine hold open on a volume's block devices.
//
// Notes: a stat of /proc/PID/fd/N reaches the file, and for a file on a FUSE
// or network share whose server does not answer it waits for good. So the
// file is never asked: the descriptor's fdinfo names the mount it lies on
// (mnt_id), the mount tables name each mount's device, and the link's text is
// the name the kernel keeps. None of these asks a file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"
#include "platform/win32/input_file.h"

namespace fryzo {
namespace {

std::u16string to_utf16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8Lenient(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                       text.data(), static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

std::vector<std::string> process_ids() {
  std::vector<std::string> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (dirent* p = ::readdir(proc)) {
    char* end;
    if (std::strtoul(p->d_name, &end, 10) && !*end) pids.push_back(p->d_name);
  }
  ::closedir(proc);
  return pids;
}

// The device each mount shows, by mount id, over the mount namespaces of all
// the processes: ids are unique across namespaces, and a process may hold a
// file of another namespace's mount (one handed over a socket).
std::unordered_map<uint64_t, dev_t> mount_devices(const std::vector<std::string>& pids) {
  std::unordered_map<uint64_t, dev_t> devices;
  std::set<std::string> namespaces;
  for (const std::string& pid : pids) {
    std::string space = link_text("/proc/" + pid + "/ns/mnt");
    if (space.empty() || namespaces.count(space)) continue;
    win32::InputFile table("/proc/" + pid + "/mountinfo");
    if (!table) continue;
    namespaces.insert(space);
    // "id parent major:minor root point ..."
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      uint64_t id = 0;
      std::string parent, number;
      dev_t device;
      if (fields >> id >> parent >> number && parse_devno(number, &device)) devices[id] = device;
    }
  }
  return devices;
}

// The id of the mount an open file lies on, from its /proc/PID/fdinfo/N.
std::optional<uint64_t> descriptor_mount(const std::string& fdinfo) {
  win32::InputFile in(fdinfo);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("mnt_id:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
  return std::nullopt;
}

// The device of an open file whose mount no table lists: one unmounted lazily
// while the file stays open. (The kernel's own mounts, of pipes and sockets,
// are not listed either; their links name no path.) Asked for no attribute
// and without syncing: FUSE and the local file systems answer that from what
// the kernel holds.
std::optional<dev_t> detached_device(const std::string& link) {
  struct statx st {};
  if (::statx(AT_FDCWD, link.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, 0, &st) != 0) return std::nullopt;
  return makedev(st.stx_dev_major, st.stx_dev_minor);
}

}  // namespace

std::vector<OpenFiles> files_open_on(const std::vector<dev_t>& devices) {
  std::vector<OpenFiles> result;
  if (devices.empty()) return result;
  auto wanted = [&](std::optional<dev_t> device) {
    return device && std::find(devices.begin(), devices.end(), *device) != devices.end();
  };
  const std::vector<std::string> pids = process_ids();
  const std::unordered_map<uint64_t, dev_t> mounts = mount_devices(pids);
  for (const std::string& pid : pids) {
    const std::string base = "/proc/" + pid;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (!fds) continue;
    OpenFiles entry{static_cast<uint32_t>(std::strtoul(pid.c_str(), nullptr, 10)), {}};
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      std::optional<uint64_t> mount = descriptor_mount(base + "/fdinfo/" + f->d_name);
      if (!mount) continue;
      auto listed = mounts.find(*mount);
      if (listed != mounts.end() && !wanted(listed->second)) continue;
      const std::string link = base + "/fd/" + f->d_name;
      std::string name = link_text(link);
      if (name.empty()) continue;
      if (listed == mounts.end() && (name[0] != '/' || !wanted(detached_device(link)))) continue;
      entry.names.push_back(to_utf16(name));
    }
    ::closedir(fds);
    if (!entry.names.empty()) result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace fryzo
