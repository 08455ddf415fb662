// The keeper of restores' holds, where its thread is missing or caught in a
// try: the disk library alone, on a loop disk of two ext2 partitions,
// partition 1 mounted elsewhere when the hold begins and let go after.
// This program links the library's eventfd and open calls wrapped, so that
// a case can refuse the keeper its thread or hold its try up.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fryzo/hold_keeper.h"
#include "tests/fryzo/fryzo_fixture.h"
#include "tests/fryzo/host_fixtures.h"

namespace {

// The keeper's next start gets no wake-up descriptor, and so no thread, as
// when the system has none to give.
std::atomic<bool> gRefuseThread{false};

// An exclusive open made through /proc/self/fd by the keeper's thread is
// held up, once it succeeded, until the case lets it go.
struct HeldTry {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool caught = false;
  bool released = false;
};
HeldTry gTry;

bool OnKeeperThread() {
  char name[16] = {};
  return ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 &&
         std::strcmp(name, fryzo::kKeeperThreadName) == 0;
}

}  // namespace

extern "C" {
int __real_eventfd(unsigned int, int);
int __real_open(const char*, int, ...);

int __wrap_eventfd(unsigned int count, int flags) {
  if (gRefuseThread.exchange(false)) {
    errno = EMFILE;
    return -1;
  }
  return __real_eventfd(count, flags);
}

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const int fd = __real_open(path, flags, mode);
  if (fd >= 0 && (flags & O_EXCL) && std::strncmp(path, "/proc/self/fd/", 14) == 0 && OnKeeperThread()) {
    std::unique_lock<std::mutex> lock(gTry.mutex);
    if (gTry.armed) {
      gTry.armed = false;
      gTry.caught = true;
      gTry.changed.notify_all();
      gTry.changed.wait_for(lock, std::chrono::seconds(30), [] { return gTry.released; });
    }
  }
  return fd;
}
}  // extern "C"

namespace fryzo_test {
namespace keeper_cases {

namespace fs = std::filesystem;

constexpr uint32_t kInFirst = 2148;  // a sector of partition 1
constexpr uint32_t kBehind = 12000;  // behind both partitions

// Whether this process runs the keeper's thread now.
bool KeeperRuns() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == fryzo::kKeeperThreadName) return true;
  }
  return false;
}

class HoldKeeper : public FryzoTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FryzoTest::SetUp();
    TwoExt2Partitions::make(dir.file("d.img"), disk_);
    node_ = disk_->partition(1);
    in_use_.emplace(node_, dir.path() + "/in-use");
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(gTry.mutex);
      gTry.armed = false;
      gTry.released = true;
      gTry.changed.notify_all();
    }
    gRefuseThread = false;
    in_use_.reset();
    FryzoTest::TearDown();
  }

  // The library on the loop disk, the hold begun by a write behind the
  // partitions, partition 1 lacked. Without a keeper thread when `threadless`.
  void BeginHold(bool threadless) {
    start({disk_->device()});
    drive_ = open_drive(1);
    if (threadless) {
      ASSERT_TRUE(stvtest::wait_until([] { return !KeeperRuns(); }, std::chrono::seconds(10)))
          << "the keeper of an earlier hold still runs";
      gRefuseThread = true;
    }
    ASSERT_EQ(sbWriteDrive(drive_, kBehind, 0, 1, zeros_.data()), SB_OK);
    if (threadless) {
      ASSERT_FALSE(gRefuseThread) << "no thread was started for the keeper";
      ASSERT_FALSE(KeeperRuns());
    }
  }
  void LetGo() {
    in_use_.reset();
    ASSERT_TRUE(unmounted_everywhere(node_));
  }
  // The restore's end: its commit, or its drive handle closed without one.
  uint32_t End() { return GetParam() ? sbInvalidateDrive(drive_, nullptr) : sbClose(drive_); }
  sbHandle Volume1() {
    sbHandle volume = nullptr;
    EXPECT_EQ(sbOpenVolume(1, &volume), SB_OK);
    return volume;
  }

  std::optional<Loop> disk_;
  std::string node_;
  std::optional<MountedElsewhere> in_use_;
  sbHandle drive_ = nullptr;
  const std::vector<uint8_t> zeros_ = std::vector<uint8_t>(512);
};

// Without its thread, the keeper's tries are the writers' own: a write into
// a partition let go claims it and goes through at once.
TEST_P(HoldKeeper, WithoutItsThreadAWriteTriesItself) {
  BeginHold(true);
  LetGo();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(sbWriteDrive(drive_, kInFirst, 0, 1, zeros_.data()), SB_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << "the write waited for nothing";
  EXPECT_FALSE(host_claims(node_)) << "partition 1 not held";
  EXPECT_EQ(End(), SB_OK);
  EXPECT_TRUE(host_claims(disk_->device())) << "not let go with the hold";
}

// A partition locked here is no longer tried: a write into it goes through
// at once, though nothing else claimed it for the hold (no thread).
TEST_P(HoldKeeper, ALockedPartitionIsTriedNoMore) {
  BeginHold(true);
  LetGo();
  sbHandle volume = Volume1();
  ASSERT_EQ(sbLockVolume(volume, SB_LOCK_EXCLUSIVE), SB_OK);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(sbWriteDrive(drive_, kInFirst, 0, 1, zeros_.data()), SB_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << "the write waited for its own lock";
  EXPECT_EQ(sbUnlockVolume(volume), SB_OK);
  EXPECT_EQ(End(), SB_OK);
}

// A partition the keeper claimed, and not yet handed to the hold by a
// write, still locks: the lock takes it from the keeper.
TEST_P(HoldKeeper, WhatTheKeeperClaimedStillLocks) {
  BeginHold(false);
  LetGo();
  ASSERT_TRUE(stvtest::wait_until([&] { return !host_claims(node_); }, std::chrono::seconds(5)))
      << "the keeper did not claim partition 1 once let go";
  sbHandle volume = Volume1();
  EXPECT_EQ(sbLockVolume(volume, SB_LOCK_EXCLUSIVE), SB_OK);
  EXPECT_EQ(sbUnlockVolume(volume), SB_OK);
  EXPECT_EQ(End(), SB_OK);
}

// A hold ends only once the keeper's try in flight is over, and lets go of
// what it took: the host claims the disk the moment the end returns.
TEST_P(HoldKeeper, TheEndWaitsForATryInFlight) {
  BeginHold(false);
  {
    std::lock_guard<std::mutex> lock(gTry.mutex);
    gTry.armed = true;
    gTry.caught = gTry.released = false;
  }
  LetGo();
  {
    std::unique_lock<std::mutex> lock(gTry.mutex);
    ASSERT_TRUE(gTry.changed.wait_for(lock, std::chrono::seconds(10), [] { return gTry.caught; }))
        << "the keeper did not try partition 1 once let go";
  }
  std::future<uint32_t> ended = std::async(std::launch::async, [&] { return End(); });
  EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the hold ended with a try in flight";
  {
    std::lock_guard<std::mutex> lock(gTry.mutex);
    gTry.released = true;
    gTry.changed.notify_all();
  }
  EXPECT_EQ(ended.get(), SB_OK) << "the commit's own claim of the disk was refused";
  // Nothing of the disk is held any more (a commit has the kernel read the
  // table again, and a loop's partitions go).
  EXPECT_TRUE(host_claims(disk_->device())) << "the keeper's claim outlived the hold";
}

INSTANTIATE_TEST_SUITE_P(EndedBy, HoldKeeper, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Commit" : "Close"; });

}  // namespace keeper_cases
}  // namespace fryzo_test
