// processes.h --- the helper and the mount tools behind the attach state, told apart by pid and start time
#pragma once

#include <sys/types.h>

#include <cstdint>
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

// This process.
ProcessId this_process();
// Whether `process` is there and has not ended (an ended child not yet
// waited for has ended).
bool running(const ProcessId& process);
// Whether `helper` is a running attach helper of this user.
bool helper_alive(const ProcessId& helper);
// Sends `signal` to `process` only while the pid is that process; false when
// it is not (or the signal could not go).
bool signal_process(const ProcessId& process, int signal);
// Ends the process group `leader` leads: waits up to `graceSeconds` for the
// leader to end by itself, then sends SIGKILL to its whole group (a stopped
// process dies of it too) and waits a bounded time for the leader to go. The
// group is only signalled while its leader's pid is still that process.
void end_group(const ProcessId& leader, int graceSeconds);
// The children of this process, ended ones not yet waited for included.
std::vector<ProcessId> children();
// Waits for the child `pid` up to `seconds`; past that it is killed. True
// when it ended by itself, with its wait status in `status`.
bool reap(pid_t pid, int seconds, int* status = nullptr);

// A file of /proc read whole, through a descriptor no program started
// meanwhile inherits; "" when it cannot be read.
std::string read_proc_file(const std::string& path);

}  // namespace stvattach
