// mounts.cpp --- mount table look-ups, fusermount3, and the helpers' processes
#include "platform/stvattach/state/mounts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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
    std::string id, parent, device, root, point, options, field, type;
    if (!(fields >> id >> parent >> device >> root >> point >> options)) continue;
    while (fields >> field && field != "-") {
    }
    fields >> type;
    mounts.push_back({device, Unescape(point), type, options});
  }
  return mounts;
}

bool is_mounted(const std::string& folder) {
  char resolved[PATH_MAX];
  const std::string path = ::realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
  for (const MountEntry& m : mount_table())
    if (m.point == path) return true;
  return false;
}

bool unmount(const std::string& folder, bool lazy) {
  if (!is_mounted(folder)) return true;
  char program[] = "fusermount3";
  char u[] = "-u", q[] = "-q", z[] = "-z";
  std::string target = folder;
  char* argv[] = {program, u, q, lazy ? z : target.data(), lazy ? target.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return !is_mounted(folder);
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
