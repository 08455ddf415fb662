// read_gate.cpp --- a file whose reads wait for the case, by the kernel's leave
#include "tests/support/read_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/support/program_work.h"
#include "tests/support/run.h"

namespace stvtest {
namespace {

int open_group() {
  // FAN_REPORT_TID: an event names the thread that reads, not its process.
  return ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
}

// Whether thread `tid` is its process's main thread; a thread that has
// ended already (or one this process cannot see) counts as one: its read
// is let through.
bool main_thread(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Tgid:", 0) == 0) return std::stol(line.substr(5)) == tid;
  }
  return true;
}

}  // namespace

bool ReadGate::available() {
  const int group = open_group();
  if (group < 0) return false;
  ::close(group);
  return true;
}

ReadGate::ReadGate(const std::string& path) {
  group_ = open_group();
  if (group_ < 0) throw FixtureError("fanotify_init: " + std::string(std::strerror(errno)));
  if (::fanotify_mark(group_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
    const int error = errno;
    ::close(group_);
    throw FixtureError("fanotify_mark " + path + ": " + std::strerror(error));
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  server_ = std::thread([this] { serve(); });
}

ReadGate::~ReadGate() {
  release();
  const uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) != sizeof one) std::abort();
  server_.join();
  // Closing the group lets any read still on its way go.
  ::close(group_);
  ::close(wake_);
}

void ReadGate::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void ReadGate::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  for (const Held& read : held_) {
    answer(read.event_fd);
    let_go_by_test(read.tid);
  }
  held_.clear();
}

size_t ReadGate::waiting() {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void ReadGate::answer(int event_fd) {
  const fanotify_response response{.fd = event_fd, .response = FAN_ALLOW};
  // Unanswered, the read would wait until the group is closed.
  if (::write(group_, &response, sizeof response) != sizeof response) std::abort();
  ::close(event_fd);
}

void ReadGate::serve() {
  alignas(fanotify_event_metadata) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{.fd = group_, .events = POLLIN}, {.fd = wake_, .events = POLLIN}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    if (fds[1].revents != 0) return;
    ssize_t n = ::read(group_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, n);
         event = FAN_EVENT_NEXT(event, n)) {
      if (event->fd < 0) continue;  // the queue overflowed: nothing waits for an answer
      // Asked before the lock: a main thread never waits, whatever holds.
      const bool worker = !main_thread(event->pid);
      std::lock_guard lock(mutex_);
      if (holding_ && worker) {
        // FAN_REPORT_TID: `pid` names the thread.
        held_.push_back({event->fd, event->pid});
        held_by_test(event->pid);
      } else {
        answer(event->fd);
      }
    }
  }
}

}  // namespace stvtest
