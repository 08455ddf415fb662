#include "platform/fryzo/uevents.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/nsfs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fryzo {
namespace {

// The inode the kernel gives the initial user namespace, the same on every
// machine since Linux 3.8.
constexpr ino_t kInitialUserNamespace = 0xEFFFFFFDu;

}  // namespace

int open_uevents() {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool drain_uevents(int fd) {
  static constexpr char kBlock[] = "SUBSYSTEM=block";  // with its ending zero, as the message holds it
  char message[8192];
  bool block = false;
  for (;;) {
    const ssize_t n = ::recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (n < 0 && errno == ENOBUFS) {
      block = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return block;
    if (::memmem(message, static_cast<size_t>(n), kBlock, sizeof kBlock)) block = true;
  }
}

bool uevents_arrive() {
  const int net = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (net < 0) return false;
  // Refused when the owner lies outside this process's user namespace: it
  // may or may not be the initial one.
  const int owner = ::ioctl(net, NS_GET_USERNS);
  ::close(net);
  if (owner < 0) return false;
  struct stat st;
  const bool initial = ::fstat(owner, &st) == 0 && st.st_ino == kInitialUserNamespace;
  ::close(owner);
  return initial;
}

}  // namespace fryzo
