// processes.h --- the helper and the mount tools behind the attach state, told apart by pid and start time
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stvattach {

// A process as nothing started later with the same pid is taken for it: its
// pid and its start time (clock ticks after boot, as /proc/PID/stat gives
// it). A start of 0 is not known: such a process is never found.
struct ProcessId {
  int64_t pid = 0;
  uint64_t start = 0;
};

// A file as a process holds it: the mount it was opened in and its inode.
struct OpenFile {
  uint64_t mount = 0;
  uint64_t inode = 0;
  bool operator==(const OpenFile&) const = default;
};

// The FUSE connections a process serves: the numbers /proc gives its
// descriptors on the FUSE device (N of their mounts' device "0:N"), each
// counted only once the kernel has answered a poll of it as connected: a
// server may hold on to a connection that has ended, whose number the next
// file system may be given. A descriptor that cannot be polled (the kernel
// refuses this process a copy of it) counts for none. A kernel before Linux
// 6.16 names none: `named` is false when the process holds a connected FUSE
// device the kernel names no connection for.
struct FuseServed {
  std::vector<uint64_t> connections;
  bool named = true;
};

// The file the descriptor `fd` is open on; none when it cannot be asked.
std::optional<OpenFile> open_file(int fd);

// The pid and mount namespaces of a process, by the inode numbers of their
// /proc/PID/ns links.
struct Namespaces {
  uint64_t pid = 0;
  uint64_t mount = 0;
  bool operator==(const Namespaces&) const = default;
};

// This process's; none when /proc does not show this process (a /proc of
// another pid namespace).
std::optional<Namespaces> this_namespaces();

// A process held by a pidfd: signals reach that process and no later one
// with its pid. It is only held when /proc names the pidfd's process by the
// same pid (a /proc of another pid namespace would tell of other processes),
// with the start time asked for, and what /proc tells of it is only taken
// when the process is still there (not yet waited for) afterwards: until
// then its pid is its own.
class HeldProcess {
 public:
  // A process looked for by its pid in this process's pid namespace: held
  // when it is there; else gone (no process has its pid, or one with another
  // start time has), or `unknown` when that cannot be told from here (/proc
  // is of another pid namespace or does not answer).
  struct Found;
  static Found find(const ProcessId& process);
  // `process` when it is there, ended but not yet waited for included.
  static std::optional<HeldProcess> open(const ProcessId& process);
  HeldProcess(HeldProcess&& other) noexcept;
  HeldProcess& operator=(HeldProcess&& other) noexcept;
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  ~HeldProcess();

  const ProcessId& id() const { return id_; }
  // As it stood when it was opened: its name, parent's pid, process group,
  // and whether its real and effective user both are this process's.
  const std::string& name() const { return name_; }
  int64_t parent() const { return parent_; }
  int64_t group() const { return group_; }
  bool this_users() const { return thisUsers_; }
  // Whether it has not ended.
  bool running() const;
  // Its arguments (empty once it is ending); none when they cannot be read
  // or it is no longer there.
  std::optional<std::vector<std::string>> arguments() const;
  // The files its descriptors are open on; none when they cannot all be
  // read (see fuse_connections) or it is no longer there.
  std::optional<std::vector<OpenFile>> open_files() const;
  // The FUSE connections it serves; none when its descriptors cannot all be
  // read (a link that cannot be read, as one longer than the kernel names;
  // its first thread ended while others run, whose descriptors /proc then
  // does not list) or it is no longer there.
  std::optional<FuseServed> fuse_connections() const;
  // Sends `signal` to it; false when it is gone (or the signal could not go).
  bool signal(int signal) const;
  // Waits up to `seconds` for it to end; true when it has.
  bool wait_end(int seconds) const;
  // Ends it and the process group it leads: waits up to `graceSeconds` for
  // it to end by itself, then sends SIGKILL to its whole group (a stopped
  // process dies of it too) and waits a bounded time for it to go. The group
  // is only signalled while it is still there and still leads the group, and
  // never when that is group 1 or this process's own; when it leads none, it
  // gets the signal alone.
  void end_group(int graceSeconds) const;

 private:
  HeldProcess(int fd, const ProcessId& id) : fd_(fd), id_(id) {}
  // Whether it has not been waited for: what was read of its pid is its own.
  bool there() const;
  int fd_ = -1;
  ProcessId id_;
  std::string name_;
  int64_t parent_ = 0;
  int64_t group_ = 0;
  bool thisUsers_ = false;
};

struct HeldProcess::Found {
  std::optional<HeldProcess> held;
  bool unknown = false;
};

// This process.
ProcessId this_process();
// Whether `process` is there and has not ended (an ended child not yet
// waited for has ended).
bool running(const ProcessId& process);
// The children of this process, ended ones not yet waited for included.
std::vector<ProcessId> children();
// Waits for the child `pid` up to `seconds`; past that it is killed. True
// when it ended by itself, with its wait status in `status`.
bool reap(pid_t pid, int seconds, int* status = nullptr);

// A file of /proc read whole, through a descriptor no program started
// meanwhile inherits; "" when it cannot be read.
std::string read_proc_file(const std::string& path);

}  // namespace stvattach
