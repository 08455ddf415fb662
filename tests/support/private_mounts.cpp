// private_mounts.cpp --- a child process, or the case, with mounts of its own
#include "tests/support/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/run.h"
#include "tests/support/wait.h"

namespace stvtest {

namespace {
// The exit status of a child that could not enter its namespaces.
constexpr int kNoNamespace = 126;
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

namespace {

// Forks; the child runs `enter`, which answers 0 or an errno and names the
// step that failed, then `body`; this process runs `alongside` meanwhile.
PrivateMountsResult InChild(const std::function<int(const char** failed)>& enter, const std::function<int()>& body,
                            const std::function<void()>& alongside = {}) {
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
    if (const int err = enter(&failed); err != 0) {
      const size_t length = std::strlen(failed);
      ssize_t ignored = write(report[1], &err, sizeof err);
      ignored = write(report[1], failed, length);
      (void)ignored;
      _exit(kNoNamespace);
    }
    close(report[1]);
    _exit(body());
  }
  close(report[1]);
  if (alongside) alongside();
  int err = 0;
  char step[256] = {};
  const bool failed = read(report[0], &err, sizeof err) == sizeof err;
  if (failed) (void)!read(report[0], step, sizeof step - 1);
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (failed) {
    result.why = std::string(step) + ": " + std::strerror(err) + " (a namespace of one's own needs CAP_SYS_ADMIN)";
    return result;
  }
  result.ran = true;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Writes `text` to a file of /proc/self; 0 or the errno.
int WriteProc(const char* file, const std::string& text) {
  const int fd = open(file, O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int err = written ? 0 : errno;
  if (fd >= 0) close(fd);
  return err;
}

}  // namespace

PrivateMountsResult InPrivateMounts(const std::function<int()>& body) {
  return InChild(EnterPrivateMounts, body);
}

// The threads of this process but the caller are gone (within a bound).
bool AloneWithin(std::chrono::seconds bound) {
  return wait_until(
      [] {
        size_t threads = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
        return threads == 1;
      },
      bound);
}

PrivateMountsResult InOwnUserAndNetwork(const std::function<int()>& body, const std::function<void()>& alongside) {
  if (!AloneWithin(std::chrono::seconds(10))) {
    PrivateMountsResult result;
    result.why = "other threads of this process still run";
    return result;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  auto enter = [&](const char** failed) {
    *failed = "unshare(CLONE_NEWUSER | CLONE_NEWNET)";
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return errno;
    *failed = "the new user namespace's maps";
    if (int err = WriteProc("/proc/self/setgroups", "deny"); err != 0) return err;
    if (int err = WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"); err != 0) return err;
    return WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  };
  return InChild(enter, body, alongside);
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
  // A thread started meanwhile (the disk library's keeper) shares this
  // one's root and working folder, which setns will not change under it:
  // this thread takes a copy of its own first. Such a thread stays in the
  // case's namespace.
  if (::unshare(CLONE_FS) != 0 || ::setns(saved_, CLONE_NEWNS) != 0)
    ADD_FAILURE() << "setns back: " << std::strerror(errno);
  ::close(saved_);
}

}  // namespace stvtest
