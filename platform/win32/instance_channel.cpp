// instance_channel.cpp --- single-instance rendezvous over a Unix socket
#include "platform/win32/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace instance_channel {

namespace {

// A socket's address. sun_path holds 107 bytes, less than a settings folder
// deep in a build tree or a long home needs: a longer path is reached through
// a handle on its folder, as /proc/self/fd/N/<name>, which the kernel
// resolves to the same folder without looking its name up again.
class Address {
 public:
  // A failure leaves ok_ false with errno set, so ok() must be asked before get() is used.
  explicit Address(const std::string& path) {
    std::memset(&address_, 0, sizeof address_);
    address_.sun_family = AF_UNIX;
    std::string named = path;
    // The terminating NUL takes a byte too: a path of 107 bytes is copied as it is, one of 108
    // goes through the folder handle.
    if (path.size() >= sizeof address_.sun_path) {
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) {
        errno = ENAMETOOLONG;
        return;
      }
      folder_ = ::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_ < 0) return;
      // With descriptor 7, a path ending in "/name" becomes "/proc/self/fd/7/name"; substr keeps
      // the slash.
      named = "/proc/self/fd/" + std::to_string(folder_) + path.substr(slash);
      if (named.size() >= sizeof address_.sun_path) {
        errno = ENAMETOOLONG;
        return;
      }
    }
    std::memcpy(address_.sun_path, named.c_str(), named.size() + 1);
    ok_ = true;
  }
  ~Address() {
    if (folder_ < 0) return;
    // listen() hands errno to its caller, and this destructor runs after its return statement, so
    // closing the folder must not change the value.
    const int saved = errno;
    ::close(folder_);
    errno = saved;
  }
  // A copy would close the same folder descriptor a second time.
  Address(const Address&) = delete;
  Address& operator=(const Address&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  sockaddr_un address_;
  // The /proc name resolves only while this descriptor is open, so the object has to live until
  // connect or bind has returned.
  int folder_ = -1;
  bool ok_ = false;
};

// Also true when the peer hung up or the socket failed, so callers still check what recv returns.
bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

}  // namespace

std::string socketPath(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || *dir == 0) dir = std::getenv("STAVEMARK_HOME");
  std::string base = dir != nullptr && *dir != 0 ? dir : "/tmp";
  return base + "/" + name;
}

Probe activate(const std::string& path, int timeoutMs) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link at the path is reported as NotASocket.
  if (::lstat(path.c_str(), &st) != 0) return Probe::NoInstance;
  if (!S_ISSOCK(st.st_mode)) return Probe::NotASocket;
  Address address(path);
  if (!address.ok()) return Probe::NoInstance;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Probe::NoInstance;
  if (::connect(fd, address.get(), address.size()) != 0) {
    ::close(fd);
    // Nobody listens: the socket of an instance that died.
    ::unlink(path.c_str());
    // With the old file gone, listen() can bind here; bind fails with EADDRINUSE as long as the
    // name exists.
    return Probe::NoInstance;
  }
  char request = kActivate;
  // A failed send, a timeout, an early hangup and a reply of 0 all keep this value; only a reply
  // byte of 1 changes it.
  Probe answer = Probe::NoWindow;
  if (::send(fd, &request, 1, MSG_NOSIGNAL) == 1 && waitReadable(fd, timeoutMs)) {
    char reply = 0;
    if (::recv(fd, &reply, 1, 0) == 1 && reply == 1) answer = Probe::Activated;
  }
  ::close(fd);
  return answer;
}

bool query(const std::string& path, const std::string& request, int timeoutMs, uint32_t* answer) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  Address address(path);
  if (!address.ok()) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, address.get(), address.size()) == 0;
  if (ok) {
    // The listener's credentials are those it had when it bound the socket.
    ucred peer{};
    socklen_t length = sizeof peer;
    // Checked before the send below, so a program of another user never sees the request.
    ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
  }
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  ::shutdown(fd, SHUT_WR);
  // One deadline for the whole answer: a peer that trickles bytes gains nothing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // One byte more than an answer has, so that one that is too long shows as a count of 5 instead
  // of passing as four good bytes.
  unsigned char bytes[5];
  size_t got = 0;
  while (ok) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end, so a deadline that has passed must stop
    // here.
    if (left.count() <= 0 || !waitReadable(fd, static_cast<int>(left.count()))) {
      ok = false;
      break;
    }
    ssize_t n = ::recv(fd, bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got > 4) ok = false;
  }
  ::close(fd);
  // A stream that ends early leaves ok true, so the count decides. The bytes 2C 01 00 00 give
  // 0x012C, which is 300.
  if (!ok || got != 4) return false;
  *answer = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

// Does not remove a file that is already at the path, and bind then fails; activate() is what
// clears a stale socket beforehand.
int listen(const std::string& path) {
  Address address(path);
  if (!address.ok()) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Bind under a private mask so the socket is never reachable by others.
  mode_t old = ::umask(0177);
  // Mask 0177 leaves at most mode 0600. The mask belongs to the whole process, so it is put back
  // before the result is even looked at.
  int bound = ::bind(fd, address.get(), address.size());
  ::umask(old);
  if (bound != 0 || ::listen(fd, 4) != 0) {
    const int failed = errno;
    ::close(fd);
    errno = failed;
    return -1;
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

int acceptRequest(int listenFd) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t length = sizeof peer;
  bool valid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
  if (valid) {
    // One byte, and nothing after it.
    char buffer[2];
    // The wait bounds how long a silent peer can hold up the caller. The second recv must find an
    // open but empty stream: a further byte returns 1 and a closed peer returns 0, and both are
    // refused. activate() passes because it keeps its end open while it waits for the reply.
    valid = waitReadable(fd, 1000) && ::recv(fd, buffer, 1, 0) == 1 && buffer[0] == kActivate &&
            ::recv(fd, buffer + 1, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  if (!valid) {
    ::close(fd);
    return -1;
  }
  // The caller now owns the descriptor and gives it up through reply().
  return fd;
}

void reply(int connection, bool activated) {
  char answer = activated ? 1 : 0;
  (void)::send(connection, &answer, 1, MSG_NOSIGNAL);
  ::close(connection);
}

void close(int listenFd, const std::string& path) {
  // A negative descriptor means listen() failed, perhaps because another instance owns the path;
  // returning here leaves that socket file alone.
  if (listenFd < 0) return;
  ::close(listenFd);
  ::unlink(path.c_str());
}

}  // namespace instance_channel
