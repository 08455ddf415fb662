// Runs a piece of a test in a child process, or the case itself, with a
// mount namespace of its own.
#pragma once

#include <functional>
#include <string>

namespace stvtest {

struct PrivateMountsResult {
  bool ran = false;   // false: no private namespace here; `why` says why
  int code = -1;      // the body's answer (its exit status)
  std::string why;
};

// Forks; the child leaves the machine's mounts (unshare CLONE_NEWNS, every
// mount made private), so what `body` mounts is gone with it and nothing
// outside sees it. The child ends with body's answer (0..125).
PrivateMountsResult InPrivateMounts(const std::function<int()>& body);

// Forks; the child moves into a user namespace of its own (its root the
// caller's user, nothing else mapped) and a network namespace that the new
// user namespace owns, where the kernel sends no uevents. The child ends
// with body's answer (0..125); `alongside` runs here meanwhile. The fork
// waits (a while) for this process's other threads to end: a child forked
// while one holds the allocator's lock could never allocate.
PrivateMountsResult InOwnUserAndNetwork(const std::function<int()>& body,
                                        const std::function<void()>& alongside = {});

// Moves this process (one thread alone) into a mount namespace of its own,
// every mount in it made private. Answers 0, else the errno, with `failed`
// naming the step that failed.
int EnterPrivateMounts(const char** failed);

// In such a child: a fresh tmpfs on `folder`, or a bind mount of `source`
// on it. Answers 0, else the errno.
int MountTmpfs(const std::string& folder);
int BindMount(const std::string& source, const std::string& folder);

// The case's own mount namespace, every mount in it private, for as long as
// this lives: what the case mounts is copied into no namespace that another
// process makes meanwhile, and so goes when the case unmounts it. Programs
// the case starts share it. Declare it before anything that mounts. Throws
// FixtureError when there is none to be had.
class PrivateMounts {
 public:
  PrivateMounts();
  // Back where the case started, for the cases after it; threads started
  // meanwhile stay.
  ~PrivateMounts();
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

 private:
  int saved_;
};

}  // namespace stvtest
