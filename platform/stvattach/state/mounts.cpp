// mounts.cpp --- mount table look-ups and fusermount3
#include "platform/stvattach/state/mounts.h"

#include "platform/stvattach/state/passed_descriptors.h"
#include "platform/stvattach/state/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace stvattach {

namespace {

// Mount points escape space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs three characters after the backslash, so "My\040Disk" becomes "My Disk",
    // while a backslash nearer the end than that is copied as it stands.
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
  std::istringstream in(read_proc_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(in, line);) {
    // "id parent major:minor root point options [optional fields] - type source super-options"
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field, type, source, super;
    // A line without its first six fields is skipped, so one odd line does not cost the rest of
    // the table.
    if (!(fields >> id >> parent >> device >> root >> point >> options)) continue;
    // The number of optional fields varies and may be zero; only the lone "-" tells where the type
    // begins.
    while (fields >> field && field != "-") {
    }
    fields >> type >> source >> super;
    // The braces fill MountEntry by position, so this order must follow the order its fields are
    // declared in.
    mounts.push_back({id, device, Unescape(root), Unescape(point), type, options, Unescape(source), super});
  }
  return mounts;
}

namespace {

// `path` below `folder` ("" when `path` is `folder`), or nullopt when it
// lies elsewhere.
std::optional<std::string> below_folder(const std::string& path, const std::string& folder) {
  // "/" already ends in the separator, so the boundary check further down would wrongly turn
  // "/etc" away.
  if (folder == "/") return path == "/" ? std::string() : path;
  if (path.compare(0, folder.size(), folder) != 0) return std::nullopt;
  if (path.size() == folder.size()) return std::string();
  // A shared prefix is not enough: "/mnt/ab" starts with "/mnt/a" but does not lie below it.
  if (path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size());
}

// Turns the folder into a path within its file system, then maps that path back through each mount
// of the same device. With "/etc/ssl" bound on "/srv/ssl" and `below` "certs", the inner path is
// "/etc/ssl/certs": the mount on "/" shows it there, and the bind mount as "/srv/ssl/certs".
std::vector<std::string> places_in(const std::vector<MountEntry>& table, uint64_t id, const std::string& below) {
  const std::string wanted = std::to_string(id);
  const MountEntry* held = nullptr;
  for (const MountEntry& m : table)
    if (m.id == wanted) held = &m;
  std::vector<std::string> places;
  if (held == nullptr) return places;
  // The folder's own place within its file system.
  std::string inner = held->root == "/" ? std::string() : held->root;
  if (!below.empty()) inner += "/" + below;
  if (inner.empty()) inner = "/";
  for (const MountEntry& m : table) {
    if (m.device != held->device) continue;
    // A mount whose root does not hold the inner path cannot show the folder.
    const std::optional<std::string> rest = below_folder(inner, m.root);
    if (!rest) continue;
    const std::string point = m.point == "/" ? std::string() : m.point;
    places.push_back(point.empty() && rest->empty() ? "/" : point + *rest);
  }
  return places;
}

}  // namespace

std::vector<std::string> places_shown(uint64_t id, const std::string& below) {
  return places_in(mount_table(), id, below);
}

std::vector<std::string> places_of(const std::string& resolved) {
  struct statx st {};
  // statx sets the STATX_MNT_ID bit only when it filled in the mount id, so the field is not used
  // without it.
  if (resolved.empty() || resolved[0] != '/' ||
      ::statx(AT_FDCWD, resolved.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, 0, &st) != 0 ||
      (st.stx_mask & STATX_MNT_ID) == 0)
    return {resolved};
  const std::string wanted = std::to_string(st.stx_mnt_id);
  const std::vector<MountEntry> table = mount_table();
  for (const MountEntry& m : table) {
    if (m.id != wanted) continue;
    const std::optional<std::string> rest = below_folder(resolved, m.point);
    if (!rest) break;
    // The leading "/" is dropped because places_in puts its own between the mount's root and
    // `below`.
    std::vector<std::string> places = places_in(table, st.stx_mnt_id, rest->empty() ? "" : rest->substr(1));
    return places.empty() ? std::vector<std::string>{resolved} : places;
  }
  return {resolved};
}

// F_DUPFD leaves close-on-exec off, so the copy outlives an exec, and the minimum of 3 keeps it
// clear of the standard streams. A failed copy leaves -1, which ok() reports.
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
  // With AT_SYMLINK_NOFOLLOW a link is judged where it lies, not where it leads.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC | (name.empty() ? AT_EMPTY_PATH : 0);
  if (::statx(parent, name.c_str(), flags, 0, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) return false;
  id = st.stx_mnt_id;
  return true;
}

}  // namespace

std::optional<MountEntry> mount_on(int parent, const std::string& name) {
  uint64_t folder = 0, under = 0;
  // A name in the same mount as its parent has nothing mounted on it, so equal ids mean none. A
  // slash is refused because the comparison only holds for a direct child of `parent`.
  if (parent < 0 || name.empty() || name.find('/') != std::string::npos || !MountId(parent, name, folder) ||
      !MountId(parent, "", under) || folder == under)
    return std::nullopt;
  for (MountEntry& m : mount_table())
    if (m.id == std::to_string(folder)) return std::move(m);
  return std::nullopt;
}

bool is_mount_of(const MountEntry& m, const MountEntry& expected) {
  // An empty expected device matches any device; the source must be equal in either case.
  return m.source == expected.source && (expected.device.empty() || m.device == expected.device);
}

bool is_attach_mount(const MountEntry& m) {
  if (m.type == "fuse.stvattach") return m.source == kFileMountSource;
  return (m.type == "fuse" || m.type == "fuseblk" || m.type == "fuse.fusefat") && m.source == kDriveMountSource;
}

bool unmount(int parent, const std::string& name, const MountEntry& expected, bool lazy) {
  const std::optional<MountEntry> top = mount_on(parent, name);
  if (!top) return true;
  // Checked before anything is started, so a mount put there by something else is not touched.
  if (!is_mount_of(*top, expected)) return false;
  const PassedDescriptors folder({parent});
  if (!folder.ok()) return false;
  char program[] = "fusermount3";
  char u[] = "-u", q[] = "-q", z[] = "-z";
  std::string target = PassedDescriptors::path(0) + "/" + name;
  // Without `lazy` the target takes the place of "-z" and the list ends one slot earlier.
  char* argv[] = {program, u, q, lazy ? z : target.data(), lazy ? target.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stays -1 when preparing the file actions fails, so no child is waited for that was not
  // started.
  int spawned = -1;
  pid_t child = 0;
  if (posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 && folder.add_to(&actions))
    spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) reap(child, 20);
  const std::optional<MountEntry> now = mount_on(parent, name);
  // The result comes from the mount table, not from the program's exit status. Mounts can be
  // stacked: when the top one goes and another shows beneath it, the differing id still counts as
  // gone.
  return !now || now->id != top->id;
}

}  // namespace stvattach
