// processes.cpp --- /proc look-ups of processes, held by pidfds, and ending a mount tool's process group
#include "platform/stvattach/state/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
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

// The words after "`key`" on the line of a /proc file ("Pid:\t12") that starts with it.
std::vector<std::string> Line(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream words(line.substr(key.size()));
    std::vector<std::string> found;
    for (std::string w; words >> w;) found.push_back(w);
    return found;
  }
  return {};
}

// A file of /proc read whole; none when it cannot be opened or read.
std::optional<std::string> ReadProc(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return text;
}

// (As system calls: this C library's header declares them without C linkage.)
int PidfdOpen(int64_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u)); }
bool PidfdSignal(int fd, int signal, unsigned flags) {
  return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, flags) == 0;
}
// A signal through a pidfd to the process group its process leads (Linux 6.9).
constexpr unsigned kToItsGroup = 1u << 2;

// How long a killed process group's leader is waited for.
constexpr int kKilledSeconds = 10;

}  // namespace

std::optional<OpenFile> open_file(int fd) {
  struct statx st {};
  constexpr unsigned kWanted = STATX_INO | STATX_MNT_ID;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kWanted, &st) != 0 || (st.stx_mask & kWanted) != kWanted)
    return std::nullopt;
  return OpenFile{.mount = st.stx_mnt_id, .inode = st.stx_ino};
}

std::optional<Namespaces> this_namespaces() {
  struct stat pid {}, mount {};
  if (::stat("/proc/self/ns/pid", &pid) != 0 || ::stat("/proc/self/ns/mnt", &mount) != 0) return std::nullopt;
  return Namespaces{.pid = pid.st_ino, .mount = mount.st_ino};
}

HeldProcess::Found HeldProcess::find(const ProcessId& process) {
  if (process.start == 0 || process.pid <= 0 || process.pid > INT_MAX) return {};
  const int fd = PidfdOpen(process.pid);
  // The kernel answers for this pid namespace, whatever /proc shows.
  if (fd < 0) return {std::nullopt, errno != ESRCH};
  HeldProcess held(fd, process);
  // The pid /proc gives the pidfd's process: -1 once it has been waited for;
  // another, or none, when /proc is of another pid namespace than this
  // process's.
  const std::vector<std::string> shown = Line(read_proc_file("/proc/self/fdinfo/" + std::to_string(fd)), "Pid:");
  if (shown.size() == 1 && shown[0] == "-1") return {};
  if (shown.size() != 1 || shown[0] != std::to_string(process.pid)) return {std::nullopt, true};
  const std::optional<ProcessStat> st = ReadStat(process.pid);
  if (!st) return {std::nullopt, held.there()};
  if (st->start != process.start) return {};
  held.name_ = st->name;
  held.parent_ = st->parent;
  held.group_ = st->group;
  // "Uid:" gives the real, effective, saved and file-system user.
  const std::vector<std::string> users =
      Line(read_proc_file("/proc/" + std::to_string(process.pid) + "/status"), "Uid:");
  const std::string self = std::to_string(::getuid());
  held.thisUsers_ = users.size() == 4 && users[0] == self && users[1] == self;
  if (!held.there()) return {};
  return {std::move(held), false};
}

std::optional<HeldProcess> HeldProcess::open(const ProcessId& process) { return find(process).held; }

HeldProcess::HeldProcess(HeldProcess&& other) noexcept
    : fd_(other.fd_), id_(other.id_), name_(std::move(other.name_)), parent_(other.parent_), group_(other.group_),
      thisUsers_(other.thisUsers_) {
  other.fd_ = -1;
}

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_, id_ = other.id_, name_ = std::move(other.name_), parent_ = other.parent_,
    group_ = other.group_, thisUsers_ = other.thisUsers_;
    other.fd_ = -1;
  }
  return *this;
}

HeldProcess::~HeldProcess() {
  if (fd_ >= 0) ::close(fd_);
}

// A process of another user's is there too.
bool HeldProcess::there() const { return PidfdSignal(fd_, 0, 0) || errno == EPERM; }

bool HeldProcess::running() const {
  // A pidfd reads as ready once its process has ended.
  pollfd ended{fd_, POLLIN, 0};
  return ::poll(&ended, 1, 0) == 0;
}

std::optional<std::vector<std::string>> HeldProcess::arguments() const {
  const std::optional<std::string> all = ReadProc("/proc/" + std::to_string(id_.pid) + "/cmdline");
  if (!all) return std::nullopt;
  // None once its memory is gone: it is ending.
  std::vector<std::string> found;
  for (size_t at = 0; at < all->size();) {
    const size_t end = all->find('\0', at);
    found.push_back(all->substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? all->size() : end + 1;
  }
  if (!there()) return std::nullopt;
  return found;
}

namespace {

// A descriptor of a process: its number and what its link names ("/dev/fuse",
// "pipe:[12]", a path).
struct Descriptor {
  int fd = -1;
  std::string link;
};

// The descriptors of process `pid`; none when they cannot all be told. Only
// links are read here: reading a link asks no file system, and a process's
// other descriptors (fdinfo, hundreds each) are read only where they may
// matter. A link that cannot be read (a path longer than the kernel names,
// a descriptor of another user namespace) leaves the rest unknown, and so
// does a first thread that has ended while others run: /proc lists nothing
// of what they hold. One closed meanwhile is none.
std::optional<std::vector<Descriptor>> Descriptors(int64_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  const int listed = ::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) ::close(listed);
    return std::nullopt;
  }
  std::vector<Descriptor> found;
  bool unread = false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char link[PATH_MAX];
    const ssize_t length = ::readlinkat(listed, e->d_name, link, sizeof link);
    if (length < 1) {
      unread = unread || errno != ENOENT;
      continue;
    }
    found.push_back({.fd = std::atoi(e->d_name), .link = std::string(link, static_cast<size_t>(length))});
  }
  ::closedir(dir);
  if (unread) return std::nullopt;
  // Looked at after the listing: a first thread that ended during it left it
  // short too. An ended process's own count is 1.
  const std::optional<ProcessStat> st = ReadStat(pid);
  if (!st) return std::nullopt;
  if (Ended(*st)) {
    const std::vector<std::string> threads = Line(read_proc_file(base + "/status"), "Threads:");
    if (threads.size() != 1 || threads[0] != "1") return std::nullopt;
  }
  return found;
}

// Whether the FUSE device descriptor `fd` of the process the pidfd `process`
// holds is on a connection that has not ended, and which one the kernel
// names it (0 when it names none, before Linux 6.16); none when that cannot
// be asked (the process may not be traced from here, or the descriptor has
// been closed). Asked of a copy of the descriptor, so the answer and the
// number are the same file's. A connection ends with its file system while
// its server may hold on to it; the kernel answers POLLERR for it, as for a
// device connected to nothing.
std::optional<std::pair<bool, uint64_t>> Connected(int process, int fd) {
  const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, process, fd, 0u));
  if (copy < 0) return std::nullopt;
  const std::vector<std::string> named =
      Line(read_proc_file("/proc/self/fdinfo/" + std::to_string(copy)), "fuse_connection:");
  pollfd state{copy, POLLOUT, 0};
  const bool connected = ::poll(&state, 1, 0) == 1 && (state.revents & POLLERR) == 0;
  ::close(copy);
  return std::pair{connected, named.size() == 1 ? std::strtoull(named[0].c_str(), nullptr, 10) : 0};
}

// Whether the descriptor `fd` of process `pid` is (still) open, or that
// cannot be told: its link is read again.
bool StillOpen(int64_t pid, int fd) {
  char link[PATH_MAX];
  return ::readlink(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link) >= 1 ||
         errno != ENOENT;
}

}  // namespace

std::optional<std::vector<OpenFile>> HeldProcess::open_files() const {
  const std::optional<std::vector<Descriptor>> descriptors = Descriptors(id_.pid);
  if (!descriptors) return std::nullopt;
  // fdinfo tells the mount and the inode without asking the file's file
  // system: a stopped FUSE server holds nobody up.
  std::vector<OpenFile> files;
  const std::string base = "/proc/" + std::to_string(id_.pid) + "/fdinfo/";
  for (const Descriptor& d : *descriptors) {
    // Only a descriptor whose link names a path can be a file of a mount.
    // The others' fdinfo is not read: an epoll descriptor's waits while its
    // owner adds a file of a FUSE server that does not answer.
    if (d.link[0] != '/') continue;
    const std::string info = read_proc_file(base + std::to_string(d.fd));
    const std::vector<std::string> mount = Line(info, "mnt_id:"), inode = Line(info, "ino:");
    if (mount.size() == 1 && inode.size() == 1)
      files.push_back({.mount = std::strtoull(mount[0].c_str(), nullptr, 10),
                       .inode = std::strtoull(inode[0].c_str(), nullptr, 10)});
    else if (StillOpen(id_.pid, d.fd))
      return std::nullopt;  // its fdinfo not to be read
  }
  if (!there()) return std::nullopt;
  return files;
}

std::optional<FuseServed> HeldProcess::fuse_connections() const {
  const std::optional<std::vector<Descriptor>> descriptors = Descriptors(id_.pid);
  if (!descriptors) return std::nullopt;
  FuseServed served;
  for (const Descriptor& d : *descriptors) {
    if (d.link != "/dev/fuse") continue;
    // One not connected (ended, or never mounted) serves nothing, whatever
    // number it names; one that cannot be asked may be either.
    const std::optional<std::pair<bool, uint64_t>> connected = Connected(fd_, d.fd);
    if (!connected || !connected->first) continue;
    if (connected->second != 0)
      served.connections.push_back(connected->second);
    else
      served.named = false;
  }
  if (!there()) return std::nullopt;
  return served;
}

bool HeldProcess::signal(int signal) const { return PidfdSignal(fd_, signal, 0); }

bool HeldProcess::wait_end(int seconds) const {
  const time_t end = std::time(nullptr) + seconds;
  for (;;) {
    const time_t now = std::time(nullptr);
    pollfd ended{fd_, POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(std::max<time_t>(end - now, 0)) * 1000);
    if (ready > 0) return true;
    if ((ready < 0 && errno != EINTR) || std::time(nullptr) >= end) return false;
  }
}

void HeldProcess::end_group(int graceSeconds) const {
  wait_end(graceSeconds);
  // Checked again after the grace: still there, so that its pid and the
  // group's number are still its own, and still leading its group.
  const std::optional<ProcessStat> st = StatOf(id_);
  if (!st || !there()) return;
  const pid_t pid = static_cast<pid_t>(id_.pid);
  if (st->group == pid && pid != 1 && pid != ::getpgrp()) {
    // Older kernels know no group signal through a pidfd: the group's number
    // was checked to be the leader's just now.
    if (!PidfdSignal(fd_, SIGKILL, kToItsGroup) && errno == EINVAL) ::kill(-pid, SIGKILL);
  } else {
    signal(SIGKILL);
  }
  wait_end(kKilledSeconds);
}

ProcessId this_process() {
  const std::optional<ProcessStat> st = ReadStat(::getpid());
  return {.pid = ::getpid(), .start = st ? st->start : 0};
}

bool running(const ProcessId& process) {
  const std::optional<ProcessStat> st = StatOf(process);
  return st && !Ended(*st);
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

std::string read_proc_file(const std::string& path) { return ReadProc(path).value_or(""); }

}  // namespace stvattach
