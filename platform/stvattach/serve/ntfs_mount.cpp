// ntfs_mount.cpp --- ntfs-3g without its set-uid bit, its mount call answered through a seccomp listener
//
// Notes:
// - ntfs-3g mounts by itself only as root (its FUSE is built in and knows no
//   fusermount3), and as root it cannot read the user's partition file. So
//   it runs with no_new_privs, as the user, and a seccomp filter stops its
//   mount call for this process to answer: the mount is made here, and the
//   descriptor ntfs-3g opened on /dev/fuse is replaced by the new mount's
//   connection before its call returns 0.
// - Between fork and exec the child makes only system calls: the helper
//   serves the partition file on another thread meanwhile.
#define FUSE_USE_VERSION 31
#include "platform/stvattach/serve/ntfs_mount.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/passed_descriptors.h"
#include "platform/stvattach/state/processes.h"

namespace stvattach {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr uint32_t kArch = AUDIT_ARCH_I386;
#endif

// mount(2) waits for the listener; every other call runs as it is.
sock_filter kFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mount, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

// One byte with room for one descriptor beside it.
struct DescriptorMessage {
  DescriptorMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

bool SendDescriptor(int socket, int fd) {
  DescriptorMessage m;
  msghdr& message = m.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return ::sendmsg(socket, &message, MSG_NOSIGNAL) == 1;
}

// The descriptor the child sends, waiting until `end`; -1 when it ends first.
int ReceiveDescriptor(int socket, time_t end) {
  for (;;) {
    pollfd wait{socket, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 100);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0) break;
    if (std::time(nullptr) >= end) return -1;
  }
  DescriptorMessage m;
  msghdr& message = m.message;
  if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

// The one descriptor of process `pid` open on the FUSE device (its mount call
// is for it); -1 when there is not exactly one.
int FuseDescriptorOf(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  const int listed = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) ::close(listed);
    return -1;
  }
  int found = -1, count = 0;
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (e->d_name[0] == '.' || ::fstatat(listed, e->d_name, &st, 0) != 0) continue;
    if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(10, 229)) {
      found = std::atoi(e->d_name);
      ++count;
    }
  }
  ::closedir(dir);
  return count == 1 ? found : -1;
}

// Mounts a FUSE file system with `options` on the folder `name` in the held
// folder `parent`; answers the mount's connection, -1 when it cannot.
int MountConnection(int parent, const std::string& name, const std::string& options) {
  const HandlePath point(parent);
  std::string text = options;
  char program[] = "stvattach-serve", option[] = "-o";
  char* argv[] = {program, option, text.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const fuse_lowlevel_ops none{};
  fuse_session* session = point.ok() ? fuse_session_new(&args, &none, sizeof none, nullptr) : nullptr;
  fuse_opt_free_args(&args);
  if (session == nullptr) return -1;
  int connection = -1;
  // Destroying the session closes its descriptor and leaves the mount.
  if (fuse_session_mount(session, (point.path() + "/" + name).c_str()) == 0)
    connection = ::fcntl(fuse_session_fd(session), F_DUPFD_CLOEXEC, 3);
  fuse_session_destroy(session);
  return connection;
}

// Answers one stopped call of ntfs-3g: its first mount is made here.
void Answer(int listener, std::vector<char>& buffer, int parent, const std::string& name, const std::string& options,
            bool& mounted) {
  std::fill(buffer.begin(), buffer.end(), 0);
  auto* request = reinterpret_cast<seccomp_notif*>(buffer.data());
  if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) return;
  seccomp_notif_resp response{};
  response.id = request->id;
  response.error = -EPERM;
  const int target = !mounted && request->data.nr == SYS_mount ? FuseDescriptorOf(request->pid) : -1;
  const int connection = target >= 0 ? MountConnection(parent, name, options) : -1;
  if (connection >= 0) {
    mounted = true;
    seccomp_notif_addfd add{};
    add.id = request->id;
    add.flags = SECCOMP_ADDFD_FLAG_SETFD;
    add.srcfd = static_cast<uint32_t>(connection);
    add.newfd = static_cast<uint32_t>(target);
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) >= 0) response.error = 0;
    ::close(connection);
  }
  ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

}  // namespace

bool MountNtfs(const std::vector<std::string>& arguments, const PassedDescriptors& passed, int parent,
               const std::string& name, const std::string& mountOptions, int seconds) {
  std::vector<std::string> text = arguments;
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  sock_fprog program{static_cast<unsigned short>(sizeof kFilter / sizeof kFilter[0]), kFilter};
  seccomp_notif_sizes sizes{};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return false;
  std::vector<char> buffer(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  sigset_t none;
  sigemptyset(&none);
  const pid_t child = ::fork();
  if (child == 0) {
    // A group of its own, so that what it leaves after a failure can go; the
    // signals of its own once it serves.
    ::setpgid(0, 0);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int listener = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                             ? static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                          SECCOMP_FILTER_FLAG_NEW_LISTENER, &program))
                             : -1;
    if (listener < 0 || !SendDescriptor(pair[1], listener)) _exit(127);
    ::close(listener);
    if (!passed.apply()) _exit(127);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    return false;
  }
  const time_t end = std::time(nullptr) + seconds;
  const int listener = ReceiveDescriptor(pair[0], end);
  ::close(pair[0]);
  bool mounted = false, ended = false;
  int status = 0;
  while (!ended && std::time(nullptr) < end) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) {
      ended = done == child;
      break;
    }
    pollfd wait{listener, POLLIN, 0};
    if (listener >= 0 && ::poll(&wait, 1, 50) > 0 && (wait.revents & POLLIN) != 0) {
      Answer(listener, buffer, parent, name, mountOptions, mounted);
    } else if (listener < 0) {
      const timespec step{0, 50 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
  // Later mount calls (of the process it leaves to serve) fail.
  if (listener >= 0) ::close(listener);
  const bool up = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && mounted;
  if (!up) {
    ::kill(-child, SIGKILL);
    if (!ended) reap(child, 20);
  }
  return up;
}

}  // namespace stvattach
