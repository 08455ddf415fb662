// processes.cpp --- /proc look-ups of processes, and ending a mount tool's process group
#include "platform/stvattach/state/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

namespace stvattach {

namespace {

// What /proc/PID/stat tells of a process.
struct ProcessStat {
  std::string name;
  char state = 0;
  int64_t parent = 0;
  int64_t group = 0;
  uint64_t start = 0;
};

std::optional<ProcessStat> ReadStat(int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  const std::string line = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ppid pgrp ...": the name may itself hold parentheses, the last ")" ends it.
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  // The fields from the third (the state) to the 22nd (the start time).
  std::string field[20];
  for (std::string& f : field)
    if (!(fields >> f)) return std::nullopt;
  if (field[0].size() != 1) return std::nullopt;
  return ProcessStat{.name = line.substr(open + 1, close - open - 1),
                     .state = field[0][0],
                     .parent = std::strtoll(field[1].c_str(), nullptr, 10),
                     .group = std::strtoll(field[2].c_str(), nullptr, 10),
                     .start = std::strtoull(field[19].c_str(), nullptr, 10)};
}

// The state of `process` when its pid is still that process (ended or not).
std::optional<ProcessStat> StatOf(const ProcessId& process) {
  if (process.start == 0) return std::nullopt;
  std::optional<ProcessStat> st = ReadStat(process.pid);
  if (!st || st->start != process.start) return std::nullopt;
  return st;
}

bool Ended(const ProcessStat& st) { return st.state == 'Z' || st.state == 'X' || st.state == 'x'; }

void Pause() {
  const timespec step{0, 20 * 1000 * 1000};
  nanosleep(&step, nullptr);
}

// How long a killed process group's leader is waited for.
constexpr int kKilledSeconds = 10;

}  // namespace

ProcessId this_process() {
  const std::optional<ProcessStat> st = ReadStat(::getpid());
  return {.pid = ::getpid(), .start = st ? st->start : 0};
}

bool running(const ProcessId& process) {
  const std::optional<ProcessStat> st = StatOf(process);
  return st && !Ended(*st);
}

bool helper_alive(const ProcessId& helper) {
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(helper.pid)).c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  const std::optional<ProcessStat> process = StatOf(helper);
  return process && !Ended(*process) && process->name == "stvattach-serve";
}

bool signal_process(const ProcessId& process, int signal) {
  if (process.start == 0 || process.pid <= 0 || process.pid > INT_MAX) return false;
  // The handle stays with the process it was opened on: checked once through
  // it, no later process with the pid gets the signal.
  // (As system calls: this C library's header declares them without C linkage.)
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process.pid), 0u));
  if (handle < 0) return false;
  const bool sent = StatOf(process) && ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0u) == 0;
  ::close(handle);
  return sent;
}

void end_group(const ProcessId& leader, int graceSeconds) {
  const time_t graceEnd = std::time(nullptr) + graceSeconds;
  while (running(leader) && std::time(nullptr) < graceEnd) Pause();
  // An ended leader not yet waited for still holds its pid, and with it the
  // group's number: what is left of its group is still its own.
  const std::optional<ProcessStat> st = StatOf(leader);
  if (!st) return;
  if (st->group == leader.pid) {
    ::kill(static_cast<pid_t>(-leader.pid), SIGKILL);
  } else {
    signal_process(leader, SIGKILL);
  }
  const time_t end = std::time(nullptr) + kKilledSeconds;
  while (running(leader) && std::time(nullptr) < end) Pause();
}

std::vector<ProcessId> children() {
  std::vector<ProcessId> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0) continue;
    const std::optional<ProcessStat> st = ReadStat(pid);
    if (st && st->parent == self) found.push_back({.pid = pid, .start = st->start});
  }
  ::closedir(proc);
  return found;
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

std::string read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace stvattach
