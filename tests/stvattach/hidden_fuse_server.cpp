// hidden_fuse_server.cpp --- a FUSE server that /proc does not show serving its mount
//
// hidden_fuse_server MODE FOLDER SCRATCH
//
// Mounts a read-only file system holding OTHER.TXT ("other\n") on FOLDER,
// with the source the drives' mounts have, and serves it until it is killed,
// hidden from /proc as MODE says:
//   in-flight     its FUSE device is only in flight, in an SCM_RIGHTS
//                 message to itself, from SIGUSR1 until SIGUSR2 (nothing is
//                 answered meanwhile);
//   leader-ended  a second thread serves once the first has ended, so
//                 /proc/PID/fd lists nothing;
//   long-path     it holds a folder whose path is longer than a link of
//                 /proc can name (made in SCRATCH, and removed again).
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/stvattach/state/mounts.h"

namespace {

constexpr const char* kFile = "/OTHER.TXT";
constexpr char kText[] = "other\n";

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFile) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = sizeof kText - 1;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  for (const char* name : {".", "..", kFile + 1}) fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kFile) != 0) return -ENOENT;
  return (fi->flags & O_ACCMODE) == O_RDONLY ? 0 : -EROFS;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kFile) != 0) return -ENOENT;
  const off_t length = sizeof kText - 1;
  if (offset >= length) return 0;
  const size_t n = std::min(size, static_cast<size_t>(length - offset));
  std::memcpy(buffer, kText + offset, n);
  return static_cast<int>(n);
}

// One descriptor, sent on or received from a socket.
struct Message {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{.msg_name = nullptr, .msg_namelen = 0, .msg_iov = &data, .msg_iovlen = 1,
                .msg_control = control, .msg_controllen = sizeof control, .msg_flags = 0};
};

bool Send(int socket, int fd) {
  Message m;
  cmsghdr* c = CMSG_FIRSTHDR(&m.header);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fd);
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  return ::sendmsg(socket, &m.header, 0) == 1;
}

int Receive(int socket) {
  Message m;
  if (::recvmsg(socket, &m.header, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* c = CMSG_FIRSTHDR(&m.header);
  if (c == nullptr || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

// Serves `f`, its device put in flight at SIGUSR1 and taken back at SIGUSR2.
int ServeInFlight(fuse* f) {
  fuse_session* session = fuse_get_session(f);
  const int device = fuse_session_fd(session);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  int pair[2];
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0 || ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
    return 1;
  const int signals = ::signalfd(-1, &set, SFD_CLOEXEC);
  fuse_buf buffer{};
  bool hidden = false;
  for (;;) {
    pollfd wait[2] = {{signals, POLLIN, 0}, {device, POLLIN, 0}};
    if (::poll(wait, hidden ? 1 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (wait[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) != sizeof info) return 1;
      if (info.ssi_signo == SIGUSR1 && !hidden) {
        if (!Send(pair[0], device)) return 1;
        ::close(device);
        hidden = true;
      } else if (info.ssi_signo == SIGUSR2 && hidden) {
        // Received as the lowest number free: its own, unless the number was taken meanwhile.
        const int back = Receive(pair[1]);
        if (back < 0 || (back != device && ::dup2(back, device) != device)) return 1;
        if (back != device) ::close(back);
        hidden = false;
      }
      continue;
    }
    if (hidden || wait[1].revents == 0) continue;
    const int n = fuse_session_receive_buf(session, &buffer);
    if (n == -EINTR || n == -EAGAIN) continue;
    if (n <= 0) break;
    fuse_session_process_buf(session, &buffer);
  }
  std::free(buffer.mem);
  return 0;
}

void* Loop(void* f) {
  fuse_loop(static_cast<fuse*>(f));
  return nullptr;
}

// A folder below `scratch` whose path is longer than PATH_MAX, held open
// and then removed with the folders above it: its path stays that long.
int HoldLongPath(const std::string& scratch) {
  const std::string name(250, 'x');
  std::vector<int> levels{::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  while (levels.back() >= 0 && levels.size() < 24) {
    ::mkdirat(levels.back(), name.c_str(), 0700);
    levels.push_back(::openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (levels.back() < 0) return -1;
  for (size_t i = levels.size() - 1; i > 0; --i) {
    if (::unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR) != 0) return -1;
    if (i + 1 < levels.size()) ::close(levels[i]);
  }
  ::close(levels[0]);
  return levels.back();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hidden_fuse_server in-flight|leader-ended|long-path FOLDER SCRATCH\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "long-path" && HoldLongPath(argv[3]) < 0) return 1;
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  std::string options = std::string("ro,fsname=") + stvattach::kDriveMountSource;
  char program[] = "hidden_fuse_server", option[] = "-o";
  char* arguments[] = {program, option, options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  fuse* f = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (f == nullptr || fuse_mount(f, argv[2]) != 0) return 1;
  if (mode == "in-flight") return ServeInFlight(f);
  if (mode == "leader-ended") {
    pthread_t serving;
    if (::pthread_create(&serving, nullptr, Loop, f) != 0) return 1;
    ::syscall(SYS_exit, 0);
  }
  fuse_loop(f);
  return 0;
}
