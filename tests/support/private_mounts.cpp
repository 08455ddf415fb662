// private_mounts.cpp --- a child process, or the case, with mounts of its own
#include "tests/support/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace stvtest {

namespace {
// Exit statuses of the child that are no answer of the body.
constexpr int kNoNamespace = 126;
constexpr int kNoPrivate = 127;
constexpr const char* kUnshare = "unshare(CLONE_NEWNS)";
constexpr const char* kMakePrivate = "mount --make-rprivate /";
}  // namespace

int EnterPrivateMounts(const char** failed) {
  *failed = kUnshare;
  if (unshare(CLONE_NEWNS) != 0) return errno;
  *failed = kMakePrivate;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  *failed = nullptr;
  return 0;
}

PrivateMountsResult InPrivateMounts(const std::function<int()>& body) {
  PrivateMountsResult result;
  int report[2];
  if (pipe(report) != 0) {
    result.why = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    result.why = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    close(report[0]);
    const char* failed = nullptr;
    if (const int err = EnterPrivateMounts(&failed); err != 0) {
      ssize_t ignored = write(report[1], &err, sizeof err);
      (void)ignored;
      _exit(failed == kUnshare ? kNoNamespace : kNoPrivate);
    }
    close(report[1]);
    _exit(body());
  }
  close(report[1]);
  int err = 0;
  bool failed = read(report[0], &err, sizeof err) == sizeof err;
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (failed) {
    result.why = std::string(WEXITSTATUS(status) == kNoPrivate ? kMakePrivate : kUnshare) + ": " +
                 std::strerror(err) + " (a private mount namespace needs CAP_SYS_ADMIN)";
    return result;
  }
  result.ran = true;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int MountTmpfs(const std::string& folder) {
  return mount("stvtest", folder.c_str(), "tmpfs", 0, "size=1m") == 0 ? 0 : errno;
}

int BindMount(const std::string& source, const std::string& folder) {
  return mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
}

PrivateMounts::PrivateMounts() : saved_(::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
  if (saved_ < 0) throw FixtureError(std::string("no mount namespace to return to: ") + std::strerror(errno));
  const char* failed = nullptr;
  const int error = EnterPrivateMounts(&failed);
  if (error == 0) return;
  ::setns(saved_, CLONE_NEWNS);
  ::close(saved_);
  throw FixtureError(std::string("no private mount namespace: ") + failed + ": " + std::strerror(error));
}

PrivateMounts::~PrivateMounts() {
  if (::setns(saved_, CLONE_NEWNS) != 0) ADD_FAILURE() << "setns back: " << std::strerror(errno);
  ::close(saved_);
}

}  // namespace stvtest
