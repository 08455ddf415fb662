// The case's own mount namespace is left again, also when a thread started
// in it still runs (as the disk library's keeper may).
#include "tests/support/private_mounts.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

std::string MountNamespace() {
  char target[64] = {};
  const ssize_t n = ::readlink("/proc/thread-self/ns/mnt", target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

TEST(PrivateMounts, IsLeftWithAThreadStillRunning) {
  const std::string outside = MountNamespace();
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  std::thread left;
  {
    stvtest::PrivateMounts mounts;
    ASSERT_NE(MountNamespace(), outside) << "no namespace of the case's own";
    left = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stop; });
    });
  }
  EXPECT_EQ(MountNamespace(), outside) << "the case stayed in its namespace";
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  left.join();
}

}  // namespace
