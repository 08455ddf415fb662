// fuse_connection.cpp --- a drive mount's FUSE connection, told by the FUSE control file system
//
// Notes:
// - The kernel keeps no state of a connection that a process may set to
//   look ended: aborting one (its last device closed, its abort file written,
//   its file system going) sets its max_background to UINT_MAX, where its
//   server and the control file system only ever set 16-bit values.
// - A FUSE mount's device is 0:N, N its connection's number, which the
//   control file system's folder N names for as long as any mount of that
//   file system is there: a mount seen before and after the look is the
//   one whose connection was looked at.
#include "platform/stvattach/state/fuse_connection.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace stvattach {

namespace {

constexpr const char* kFuseControl = "/sys/fs/fuse/connections";
constexpr long kFuseControlMagic = 0x65735543;

// The FUSE control file system's folder; -1 when it is not there and cannot
// be mounted (that takes root in the first user namespace).
int OpenFuseControl() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(kFuseControl, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct statfs fs {};
    if (fd >= 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type == kFuseControlMagic) return fd;
    if (fd >= 0) ::close(fd);
    if (attempt == 0 && ::mount("fusectl", kFuseControl, "fusectl", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
      break;
  }
  return -1;
}

// Whether the kernel says connection `number` has ended; false when that
// cannot be read (no control file system, another user's connection).
bool Ended(int control, unsigned number) {
  if (control < 0) return false;
  const int fd = ::openat(control, (std::to_string(number) + "/max_background").c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 && std::strtoull(text, nullptr, 10) == UINT_MAX;
}

}  // namespace

FuseConnection::FuseConnection(int parent, const std::string& name, const MountEntry& expected,
                               const std::optional<std::vector<uint64_t>>& served) {
  const std::optional<MountEntry> mount = mount_on(parent, name);
  if (!mount || !is_mount_of(*mount, expected)) return;
  // Its source and device are only what an entry names: a copied entry
  // names another drive's, and a mount made after this drive's ended may
  // have been given its number. (A server stopped before its connection
  // ended still names that number: only a connection polled connected is
  // served.) Where the kernel does not name the connections its server
  // serves, the server's own check stands alone.
  unsigned major = 0, minor = 0;
  char more = 0;
  if (std::sscanf(mount->device.c_str(), "%u:%u%c", &major, &minor, &more) != 2 || major != 0) {
    foreign_ = true;
    return;
  }
  const int control = OpenFuseControl();
  if (served && std::find(served->begin(), served->end(), minor) == served->end())
    foreign_ = !Ended(control, minor);
  else if (control >= 0)
    fd_ = ::openat(control, (std::to_string(minor) + "/abort").c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (control >= 0) ::close(control);
  // Still the same mount: the connection held or judged was its own, not a later one's.
  const std::optional<MountEntry> now = mount_on(parent, name);
  if (!now || now->id != mount->id) {
    foreign_ = now.has_value();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
}

FuseConnection::~FuseConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void FuseConnection::abort() const {
  if (fd_ >= 0) (void)!::write(fd_, "1", 1);
}

}  // namespace stvattach
