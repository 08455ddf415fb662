// Runs a piece of a test in a child process with a mount namespace of its own.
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

// Moves this process (one thread alone) into a mount namespace of its own,
// every mount in it made private. Answers 0, else the errno, with `failed`
// naming the step that failed.
int EnterPrivateMounts(const char** failed);

// In such a child: a fresh tmpfs on `folder`, or a bind mount of `source`
// on it. Answers 0, else the errno.
int MountTmpfs(const std::string& folder);
int BindMount(const std::string& source, const std::string& folder);

}  // namespace stvtest
