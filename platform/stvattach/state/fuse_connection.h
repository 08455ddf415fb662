// fuse_connection.h --- the kernel's FUSE connection behind a drive's mount: the drive's own to end, ended, or not to be judged
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/stvattach/state/mounts.h"

namespace stvattach {

// The connection of a FUSE mount on a drive's folder, judged as unplug and
// init both judge it: the drive's own (served by a checked process of the
// drive), ended with its server (the kernel says so), or neither, and then
// not the drive's to take away. Held by its abort file in the FUSE control
// file system (mounted on /sys/fs/fuse/connections when it is not, where
// this process may). Opened while its mount is there, the file is that
// connection's alone: once the connection has ended it ends nothing, and a
// later connection given the same number is not reached through it.
class FuseConnection {
 public:
  // The connection of the topmost mount on `name` in `parent`, while that is
  // the one `expected` names (as for unmount). Held when it is one of
  // `served` (those the drive's own process serves, each polled connected,
  // by number; unset where the kernel does not tell them, and then any),
  // and the control file system is to be had. Any other counts as ended only
  // when the kernel says its connection has, whatever processes /proc shows:
  // a server may hide from /proc (its device only in flight between
  // processes, in a pid namespace this one cannot see into, behind a first
  // thread that has ended), but the kernel ends a connection only once no
  // device is left on it, or it was aborted.
  FuseConnection(int parent, const std::string& name, const MountEntry& expected,
                 const std::optional<std::vector<uint64_t>>& served);
  FuseConnection(const FuseConnection&) = delete;
  FuseConnection& operator=(const FuseConnection&) = delete;
  ~FuseConnection();
  // Whether the mount `expected` names is there but neither the drive's own
  // nor known to have ended (or it was replaced while it was looked at): not
  // one to end or take away.
  bool foreign() const { return foreign_; }
  // Ends it: every request fails and its server's next read ends the
  // server, whatever mount namespaces still hold copies of its mount.
  void abort() const;

 private:
  int fd_ = -1;
  bool foreign_ = false;
};

}  // namespace stvattach
