// mounts.cpp --- mount table look-ups, fusermount3, and the helpers' processes
#include "platform/stvattach/state/mounts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

extern char** environ;

namespace stvattach {

namespace {

// Mount points escape space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& text) {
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

}  // namespace

std::vector<MountEntry> mount_table() {
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // "id parent major:minor root point options [optional fields] - type source super-options"
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field, type, source, super;
    if (!(fields >> id >> parent >> device >> root >> point >> options)) continue;
    while (fields >> field && field != "-") {
    }
    fields >> type >> source >> super;
    mounts.push_back({id, device, Unescape(point), type, options, Unescape(source), super});
  }
  return mounts;
}

HandlePath::HandlePath(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD, 3) : -1) {}

HandlePath::~HandlePath() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The id of the mount `name` in `parent` lies in (of `parent` itself for "").
// Asked without syncing and for nothing but what every statx answers: a FUSE
// server that no longer answers is not waited for.
bool MountId(int parent, const std::string& name, uint64_t& id) {
  struct statx st {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC | (name.empty() ? AT_EMPTY_PATH : 0);
  if (::statx(parent, name.c_str(), flags, 0, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) return false;
  id = st.stx_mnt_id;
  return true;
}

}  // namespace

std::optional<MountEntry> mount_on(int parent, const std::string& name) {
  uint64_t folder = 0, under = 0;
  if (parent < 0 || name.empty() || name.find('/') != std::string::npos || !MountId(parent, name, folder) ||
      !MountId(parent, "", under) || folder == under)
    return std::nullopt;
  for (MountEntry& m : mount_table())
    if (m.id == std::to_string(folder)) return std::move(m);
  return std::nullopt;
}

bool is_mount_of(const MountEntry& m, const MountEntry& expected) {
  return m.source == expected.source && (expected.device.empty() || m.device == expected.device);
}

bool is_attach_mount(const MountEntry& m) {
  if (m.type == "fuse.stvattach") return m.source == kFileMountSource;
  return (m.type == "fuse" || m.type == "fuseblk" || m.type == "fuse.fusefat") && m.source == kDriveMountSource;
}

bool unmount(int parent, const std::string& name, const MountEntry& expected, bool lazy) {
  const std::optional<MountEntry> top = mount_on(parent, name);
  if (!top) return true;
  if (!is_mount_of(*top, expected)) return false;
  const HandlePath folder(parent);
  if (!folder.ok()) return false;
  char program[] = "fusermount3";
  char u[] = "-u", q[] = "-q", z[] = "-z";
  std::string target = folder.path() + "/" + name;
  char* argv[] = {program, u, q, lazy ? z : target.data(), lazy ? target.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) reap(child, 20);
  const std::optional<MountEntry> now = mount_on(parent, name);
  return !now || now->id != top->id;
}

bool reap(pid_t pid, int seconds, int* status) {
  int s = 0;
  const time_t end = std::time(nullptr) + seconds;
  for (;;) {
    const pid_t done = ::waitpid(pid, &s, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (std::time(nullptr) >= end) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    const timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  if (status != nullptr) *status = s;
  return true;
}

bool helper_alive(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  std::ifstream in(proc + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // "pid (name) state ...": the name may itself hold parentheses, the last ")" ends it.
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return line.substr(open + 1, close - open - 1) == "stvattach-serve" && state != 'Z' && state != 'X';
}

}  // namespace stvattach
