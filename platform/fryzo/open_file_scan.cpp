// Files the processes of the machine hold open on a volume's block devices,
// and the volume's device nodes they hold open.
//
// Notes: a stat of /proc/PID/fd/N reaches the file, and for a file on a FUSE
// or network share whose server does not answer it waits for good. So the
// file is never asked: the descriptor's fdinfo names the mount it lies on
// (mnt_id), the mount tables name each mount's device, and the link's text is
// the name the kernel keeps. None of these asks a file system. The link's
// text comes first: only a descriptor whose link names a path can lie on a
// volume, and the fdinfo of the others is not read at all (an epoll
// descriptor's waits while its owner adds a file of a server that does not
// answer). A device node is asked for its device only on the file systems
// that keep nodes in memory (devtmpfs, tmpfs, ramfs).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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

// What the scan needs of a mount: the device it shows, and whether its
// files answer a stat from memory alone.
struct MountFacts {
  dev_t device = 0;
  bool holds_nodes = false;
};

// Each mount by its id, over the mount namespaces of all the processes: ids
// are unique across namespaces, and a process may hold a file of another
// namespace's mount (one handed over a socket).
std::unordered_map<uint64_t, MountFacts> mounts_by_id(const std::vector<std::string>& pids) {
  std::unordered_map<uint64_t, MountFacts> mounts;
  std::set<std::string> namespaces;
  for (const std::string& pid : pids) {
    std::string space = link_text("/proc/" + pid + "/ns/mnt");
    if (space.empty() || namespaces.count(space)) continue;
    win32::InputFile table("/proc/" + pid + "/mountinfo");
    if (!table) continue;
    namespaces.insert(space);
    // "id parent major:minor root point options [optional ...] - type source ..."
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      uint64_t id = 0;
      std::string parent, number, type;
      MountFacts facts;
      if (!(fields >> id >> parent >> number) || !parse_devno(number, &facts.device)) continue;
      size_t dash = line.find(" - ");
      if (dash != std::string::npos) {
        std::istringstream rest(line.substr(dash + 3));
        rest >> type;
      }
      facts.holds_nodes = type == "devtmpfs" || type == "tmpfs" || type == "ramfs";
      mounts[id] = facts;
    }
  }
  return mounts;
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

// The block device an open device node names, asked of a file system that
// keeps its nodes in memory.
std::optional<dev_t> node_device(const std::string& link) {
  struct statx st {};
  if (::statx(AT_FDCWD, link.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE, &st) != 0 ||
      !S_ISBLK(st.stx_mode))
    return std::nullopt;
  return makedev(st.stx_rdev_major, st.stx_rdev_minor);
}

}  // namespace

namespace {

// Each descriptor of another process, or of this one, that lies on one of
// `devices` or, being another process's, is a node of one of `nodes`: `found`
// gets the process, the descriptor's name and the device.
void scan_open_files(const std::vector<dev_t>& devices, const std::vector<dev_t>& nodes,
                     const std::function<void(const std::string& pid, const std::string& name, dev_t device)>& found) {
  if (devices.empty() && nodes.empty()) return;
  auto among = [](const std::vector<dev_t>& list, std::optional<dev_t> device) {
    return device && std::find(list.begin(), list.end(), *device) != list.end();
  };
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> pids = process_ids();
  const std::unordered_map<uint64_t, MountFacts> mounts = mounts_by_id(pids);
  for (const std::string& pid : pids) {
    const std::string base = "/proc/" + pid;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (!fds) continue;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      const std::string link = base + "/fd/" + f->d_name;
      std::string name = link_text(link);
      // Pipes, sockets, epoll and the other anonymous files lie on no volume.
      if (name.empty() || name[0] != '/') continue;
      std::optional<uint64_t> mount = descriptor_mount(base + "/fdinfo/" + f->d_name);
      if (!mount) continue;
      auto listed = mounts.find(*mount);
      std::optional<dev_t> device;
      if (listed == mounts.end()) {
        device = detached_device(link);
        if (!among(devices, device)) continue;
      } else if (among(devices, listed->second.device)) {
        device = listed->second.device;
      } else if (listed->second.holds_nodes && pid != self) {
        device = node_device(link);
        if (!among(nodes, device)) continue;
      } else {
        continue;
      }
      found(pid, name, *device);
    }
    ::closedir(fds);
  }
}

}  // namespace

std::vector<OpenFiles> files_open_on(const std::vector<dev_t>& devices, const std::vector<dev_t>& nodes) {
  std::vector<OpenFiles> result;
  scan_open_files(devices, nodes, [&](const std::string& pid, const std::string& name, dev_t) {
    const uint32_t id = static_cast<uint32_t>(std::strtoul(pid.c_str(), nullptr, 10));
    if (result.empty() || result.back().process_id != id) result.push_back({id, {}});
    result.back().names.push_back(to_utf16(name));
  });
  return result;
}

std::vector<dev_t> devices_held_open(const std::vector<dev_t>& devices) {
  std::vector<dev_t> held;
  scan_open_files(devices, devices, [&](const std::string&, const std::string&, dev_t device) {
    if (std::find(held.begin(), held.end(), device) == held.end()) held.push_back(device);
  });
  return held;
}

bool mounted_anywhere(const std::vector<dev_t>& devices) {
  if (devices.empty()) return false;
  for (const auto& [id, facts] : mounts_by_id(process_ids()))
    if (std::find(devices.begin(), devices.end(), facts.device) != devices.end()) return true;
  return false;
}

}  // namespace fryzo
