// A restore onto a loop-device disk holds what it writes: while another
// process keeps trying to mount the partitions being written, none of its
// mounts goes through from the restore's first write to its commit, and the
// host can mount them again once the restore is over, also when its commit's
// flush failed.
#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/fryzo/host_fixtures.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/windows_flavour.h"

using namespace volcore;

namespace {

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// When the restore wrote first and when it began its commit, seen through
// the disk library's own calls (the test program links them wrapped). Each
// write takes a little longer, as on a slower disk than an image in the
// page cache, so that the host has time to try while the restore writes.
std::atomic<int64_t> gFirstWrite{0};
std::atomic<int64_t> gCommit{0};
// Called before each write with the bytes written before it and the
// sectors it writes, where a case changes the host's state between two
// writes.
std::function<void(uint64_t written, uint64_t start, uint32_t count)> gBeforeWrite;
uint64_t gWritten = 0;

// Each write the disk library made, from the moment it passed the
// library's checks (the hold's wait among them) to its return.
struct Written {
  int64_t began = 0, ended = 0;
  uint64_t start = 0, count = 0;
};
std::mutex gWritesMutex;
std::vector<Written> gWrites;

// The writes to `device` are recorded (through the library's own per-write
// hook, which it calls once a write passed its checks).
void RecordWritesTo(const std::string& device) {
  fryzo::DriveSettings settings;
  settings.fail_write = [](uint64_t start, uint64_t count) {
    std::lock_guard<std::mutex> lock(gWritesMutex);
    gWrites.push_back({NowNs(), 0, start, count});
    return false;
  };
  fryzo::set_drive(device, settings);
}

// The host's tries a restore lasts for. While a watcher runs, each write
// waits (bounded) until it has tried `wanted` mounts since `from` (the first
// write, unless a case sets another moment): on a loaded machine, where the
// watcher gets few turns, the restore is slower rather than over before the
// host has tried.
class Pace {
 public:
  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    tries_.clear();
    from_ = 0;
    on_ = true;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    on_ = false;
    tried_.notify_all();
  }
  void From(int64_t at) {
    std::lock_guard<std::mutex> lock(mutex_);
    from_ = at;
  }
  // A try of the watcher's that began at `at`.
  void Tried(int64_t at) {
    std::lock_guard<std::mutex> lock(mutex_);
    tries_.push_back(at);
    tried_.notify_all();
  }
  void Wait() {
    constexpr size_t kWanted = 8;
    std::unique_lock<std::mutex> lock(mutex_);
    tried_.wait_for(lock, std::chrono::seconds(10), [&] {
      const int64_t from = from_ ? from_ : gFirstWrite.load();
      return !on_ || static_cast<size_t>(std::count_if(tries_.begin(), tries_.end(),
                                                       [&](int64_t at) { return at > from; })) >= kWanted;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable tried_;
  std::vector<int64_t> tries_;
  int64_t from_ = 0;
  bool on_ = false;
};
Pace gPace;

}  // namespace

extern "C" {
uint32_t __real_sbWriteDrive(sbHandle, uint32_t, uint32_t, uint32_t, const void*);
uint32_t __real_sbInvalidateDrive(sbHandle, const void*);

uint32_t __wrap_sbWriteDrive(sbHandle drive, uint32_t low, uint32_t high, uint32_t count, const void* buffer) {
  int64_t none = 0;
  gFirstWrite.compare_exchange_strong(none, NowNs());
  if (gBeforeWrite) gBeforeWrite(gWritten, (uint64_t{high} << 32) | low, count);
  gWritten += uint64_t{count} * 512;
  const uint32_t answer = __real_sbWriteDrive(drive, low, high, count, buffer);
  {
    std::lock_guard<std::mutex> lock(gWritesMutex);
    if (!gWrites.empty() && gWrites.back().ended == 0) gWrites.back().ended = NowNs();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  gPace.Wait();
  return answer;
}

uint32_t __wrap_sbInvalidateDrive(sbHandle drive, const void* layout) {
  int64_t none = 0;
  if (gFirstWrite.load()) gCommit.compare_exchange_strong(none, NowNs());
  return __real_sbInvalidateDrive(drive, layout);
}
}  // extern "C"

namespace {

namespace fs = std::filesystem;
using fryzo_test::host_claims;
using fryzo_test::host_claims_soon;
using fryzo_test::Loop;
using fryzo_test::lose_from_the_table;
using fryzo_test::MountedElsewhere;
using fryzo_test::unmounted_everywhere;

constexpr uint64_t kDiskBytes = 40 << 20;
constexpr uint64_t kPartSectors = 32768;  // 16 MiB

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

// ext file systems: the host mounts them (it has no FAT driver).
const stvtest::Tree kFirstFiles = {stvtest::File("big.bin", Noise(9 << 20, 3)), stvtest::File("a.txt", "restored")};
const stvtest::Tree kSecondFiles = {stvtest::File("big.bin", Noise(8 << 20, 5)),
                                    stvtest::File("b.txt", "restored too")};

// One mount tried: the times just before and just after the call, and when
// one that went through was let go.
struct Mounted {
  int64_t before = 0, after = 0, released = 0;
  int node = 0;
  bool went_through = false;
};

// Another process that keeps trying read-only ext mounts of the nodes, in a
// mount namespace of its own (so that its mounts never show elsewhere), and
// unmounts at once whatever it got; `pauseMs` between rounds (a host that
// mounts what it finds tries again after a while, not in a tight loop). It
// runs until Stop() or a bound, and dies with the test program.
class MountWatcher {
 public:
  MountWatcher(const std::vector<std::string>& nodes, const std::string& folder, int pauseMs = 0)
      : nodes_(nodes), folder_(folder) {
    fs::create_directories(folder_);
    int ready[2], stop[2], out[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw stvtest::FixtureError("no pipe for the watcher");
    const pid_t parent = ::getpid();
    constexpr int kKeptFrom = 1000;
    pid_ = ::fork();
    if (pid_ < 0) throw stvtest::FixtureError("cannot fork the watcher");
    if (pid_ == 0) {
      // Only system calls from here: the test program may have threads.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      // It keeps its pipes and nothing else: a descriptor of the test program
      // on the disk (the library's own) would make the disk look in use.
      const int readyFd = ::fcntl(ready[1], F_DUPFD, kKeptFrom), stopFd = ::fcntl(stop[0], F_DUPFD, kKeptFrom),
                outFd = ::fcntl(out[1], F_DUPFD, kKeptFrom);
      if (readyFd < 0 || stopFd < 0 || outFd < 0 || ::close_range(3, kKeptFrom - 1, 0) != 0 ||
          ::close_range(kKeptFrom + 3, ~0u, 0) != 0)
        ::_exit(2);
      if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
      const char go = 1;
      if (::write(readyFd, &go, 1) != 1) ::_exit(2);
      // As long as the test program may run (its ctest time limit): on a
      // loaded machine a restore may begin minutes after the watcher.
      const int64_t bound = NowNs() + int64_t{600} * 1000000000;
      pollfd stopped{stopFd, POLLIN, 0};
      while (NowNs() < bound && ::poll(&stopped, 1, pauseMs) == 0) {
        for (size_t n = 0; n < nodes_.size(); ++n) {
          Mounted m{NowNs(), 0, static_cast<int>(n), false};
          m.went_through = ::mount(nodes_[n].c_str(), folder_.c_str(), "ext4", MS_RDONLY | MS_SILENT, nullptr) == 0;
          m.after = NowNs();
          if (m.went_through) ::umount2(folder_.c_str(), MNT_DETACH);
          m.released = NowNs();
          if (::write(outFd, &m, sizeof m) != sizeof m) ::_exit(2);
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    ::close(out[1]);
    stop_ = stop[1];
    out_ = out[0];
    said_ = ready[0];
    // Drained while it runs, so that the watcher never waits on a full pipe.
    gPace.Start();
    reader_ = std::thread([this] {
      Mounted m;
      while (::read(out_, &m, sizeof m) == sizeof m) {
        got_.push_back(m);
        gPace.Tried(m.before);
      }
    });
    if (!Said()) {
      Stop();
      throw stvtest::FixtureError("the watcher did not start its mount namespace");
    }
  }
  ~MountWatcher() { Stop(); }

  // Ends the watcher; every mount it tried.
  std::vector<Mounted> Stop() {
    gPace.Stop();
    if (pid_ > 0) {
      ::close(stop_);
      stop_ = -1;
      // The watcher ends within one round of mounts; past the bound it is killed.
      const int done = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
      pollfd ended{done, POLLIN, 0};
      if (done < 0 || ::poll(&ended, 1, 10000) != 1) ::kill(pid_, SIGKILL);
      if (done >= 0) ::close(done);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      reader_.join();
      ::close(out_);
      ::close(said_);
    }
    return got_;
  }

 private:
  // Bounded: the child answers at once or has died.
  bool Said() {
    pollfd said{said_, POLLIN, 0};
    char what = 0;
    return ::poll(&said, 1, 10000) == 1 && ::read(said_, &what, 1) == 1;
  }

  std::vector<std::string> nodes_;
  std::string folder_;
  pid_t pid_ = -1;
  int stop_ = -1, out_ = -1, said_ = -1;
  std::thread reader_;
  std::vector<Mounted> got_;
};

// The first few, with when they went through.
std::string Describe(const std::vector<Mounted>& mounts) {
  std::string text;
  for (size_t i = 0; i < mounts.size() && i < 8; ++i)
    text += " [node " + std::to_string(mounts[i].node) + " at +" +
            std::to_string((mounts[i].after - gFirstWrite.load()) / 1000000) + " ms]";
  return text;
}

// The mounts tried between `from` and the restore's commit.
std::vector<Mounted> DuringRestore(const std::vector<Mounted>& tried, int64_t from) {
  std::vector<Mounted> during;
  for (const Mounted& m : tried)
    if (m.before > from && m.after < gCommit.load()) during.push_back(m);
  return during;
}

std::vector<Mounted> WentThrough(const std::vector<Mounted>& tried) {
  std::vector<Mounted> mounted;
  for (const Mounted& m : tried)
    if (m.went_through) mounted.push_back(m);
  return mounted;
}

// None of the host's mounts went through from the restore's first write to
// its commit: the hold had every partition from then. How many it tried
// depends on the machine's pace (gPace keeps the restore going until it
// tried a few): a starved machine makes the case slower, not failed.
::testing::AssertionResult NoMountWhileRestoring(const std::vector<Mounted>& tried) {
  const int64_t from = gFirstWrite.load();
  if (!from || !gCommit.load()) return ::testing::AssertionFailure() << "no write, or no commit";
  const std::vector<Mounted> during = DuringRestore(tried, from);
  const std::vector<Mounted> mounted = WentThrough(during);
  if (mounted.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mounted.size() << " of " << during.size() << " mounts tried in the "
                                       << (gCommit.load() - from) / 1000000
                                       << " ms the restore wrote went through:" << Describe(mounted);
}

// Once the host's mount was refused after `letGo` (the hold claimed the
// device let go), none went through before the commit, however long the
// claim took on a loaded machine.
::testing::AssertionResult HeldOnceClaimed(const std::vector<Mounted>& tried, int64_t letGo) {
  auto refused = std::find_if(tried.begin(), tried.end(),
                              [&](const Mounted& m) { return m.before > letGo && !m.went_through; });
  if (refused == tried.end()) return ::testing::AssertionSuccess();
  const std::vector<Mounted> mounted = WentThrough(DuringRestore(tried, refused->after));
  if (mounted.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mounted.size() << " mounts went through after the hold claimed the device:"
                                       << Describe(mounted);
}

// No write of the restore into `p`'s sectors was under way while one of the
// host's mounts of it was up (from the mount call to its release): the harm
// the hold is there to prevent, whatever the machine's pace.
::testing::AssertionResult NoWriteUnderAMount(const std::vector<Mounted>& tried, const stvtest::Partition& p) {
  std::vector<Written> writes;
  {
    std::lock_guard<std::mutex> lock(gWritesMutex);
    writes = gWrites;
  }
  size_t under = 0;
  for (const Written& w : writes) {
    if (w.start >= p.start + p.size || p.start >= w.start + w.count) continue;
    for (const Mounted& m : WentThrough(tried))
      if (w.began < m.released && m.before < w.ended) {
        ++under;
        break;
      }
  }
  if (under == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << under << " writes went under a mount of the host's";
}

// A read-only mount in a namespace of its own (gone with it).
::testing::AssertionResult HostMounts(const std::string& node, const std::string& folder) {
  fs::create_directories(folder);
  const stvtest::RunResult r =
      stvtest::run({"unshare", "-m", "--propagation", "private", "mount", "-o", "ro", node, folder});
  if (r.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mount " << node << ": " << r.out << r.err;
}

// The question of a volume in use: Retry while something else holds it for a
// moment (the watcher's mount), unless the case says otherwise (gAnswer, or
// gAsk to act on the question).
uint8_t gAnswer = 5;
std::function<uint8_t()> gAsk;
int gAsked = 0;
uint8_t Answer(uint32_t, bool, const uint8_t*, uint32_t) {
  // Bounded: a volume that stays busy is given up.
  if (++gAsked > 2000) return 1;
  return gAsk ? gAsk() : gAnswer;
}

// One source disk (ext2, ext3) imaged once: whole ("disk") and its first
// partition alone ("part").
class RestoreHold : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    flavour_ = new stvtest::WindowsFlavour("nt");
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), kDiskBytes, {
        {.start = 2048, .size = kPartSectors,
         .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2, .files = kFirstFiles}},
        {.size = kPartSectors, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3, .files = kSecondFiles}},
    }));
    sessiontest::Session session({source_->path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_->file("disk"), 1 << 30)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(81, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_->file("part"), 1 << 30)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete source_;
    delete dir_;
    delete flavour_;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "the archives were not made";
    gFirstWrite = 0;
    gCommit = 0;
    gWritten = 0;
    gWrites.clear();
    gAnswer = 5;
    gAsked = 0;
    diskIoSetQuestionHook(Answer);
  }
  void TearDown() override {
    gBeforeWrite = nullptr;
    gAsk = nullptr;
    diskIoSetQuestionHook(nullptr);
    fryzo::reset_settings();
  }

  // A destination with the source's layout and file systems of its own (an
  // older copy), which the host can mount until the restore begins.
  stvtest::DiskImage OlderCopy(const std::string& path) {
    const stvtest::Tree old = {stvtest::File("old.txt", "old")};
    return stvtest::make_disk(path, kDiskBytes, {
        {.start = 2048, .size = kPartSectors, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2, .files = old}},
        {.size = kPartSectors, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3, .files = old}},
    });
  }

  // The whole-disk archive onto the session's first disk, in model mode:
  // as the wizard does it, its partitions locked first (the in-use
  // question), or command 28 alone.
  static void QueueWholeDisk(bool lockFirst) {
    const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("disk")));
    ASSERT_NE(source, 0u);
    engineCommand(40, 0);
    engineCommand(6, 0);
    engineCommand(31, 1);
    if (lockFirst) {
      ASSERT_EQ(engineCommand(86, 1), 1u) << "the partitions locked";
    }
    engineCommand(28, source);
    ASSERT_EQ(engineQuery(88), 0u) << "model mode";
  }
  // And applied, which ends with `status`.
  static void RestoreWholeDisk(uint8_t status = 0) {
    ASSERT_NO_FATAL_FAILURE(QueueWholeDisk(true));
    engineRunQueued();
    EXPECT_EQ(engineQuery(88), status) << reinterpret_cast<const char*>(engineQuery(204));
  }

  static inline stvtest::WindowsFlavour* flavour_ = nullptr;
  static inline stvtest::TempDir* dir_ = nullptr;
  static inline stvtest::DiskImage* source_ = nullptr;
  static inline bool ready_ = false;
  stvtest::TempDir tmp_;
};

// The whole disk restored while the host keeps trying to mount both of its
// partitions: no mount from the first write (the cleared table) to the
// commit, clean file systems, and the host mounts them once it is over.
TEST_F(RestoreHold, WholeDiskIsHeldFromFirstWriteToCommit) {
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  ASSERT_TRUE(HostMounts(loop.partition(2), tmp_.file("before"))) << "the older copy mounts";
  std::vector<Mounted> got;
  {
    sessiontest::Session session({loop.device()});
    MountWatcher watcher({loop.partition(1), loop.partition(2)}, tmp_.file("watch"));
    RestoreWholeDisk();
    got = watcher.Stop();
    EXPECT_TRUE(NoMountWhileRestoring(got));
    // Over: the host takes the new table and mounts what was restored, the
    // session still open.
    loop.add_partitions(2);
    EXPECT_TRUE(HostMounts(loop.partition(1), tmp_.file("after1")));
    EXPECT_TRUE(HostMounts(loop.partition(2), tmp_.file("after2")));
  }
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
  const stvtest::DiskImage restored = stvtest::read_table(dest.path);
  stvtest::expect_files(restored.volume(1), stvtest::FsKind::Ext2, kFirstFiles);
  stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext3, kSecondFiles);
}

// One partition restored into the place of a partition deleted in the same
// apply, beside a partition the host has mounted: the kernel's device over
// the deleted partition is held until the commit, the neighbour keeps every
// byte, and the host mounts the restored partition once it is over.
TEST_F(RestoreHold, PartitionBesideMountedNeighbourIsHeldToCommit) {
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  const stvtest::Partition& neighbour = dest.partition(1);
  MountedElsewhere mounted(loop.partition(1), tmp_.file("neighbour"));
  const std::string neighbourBytes = stvtest::read_bytes(dest.path, neighbour.start * 512, neighbour.size * 512);
  std::vector<Mounted> got;
  {
    sessiontest::Session session({loop.device()});
    engineCommand(6, 0);
    engineCommand(31, 1);
    const uint32_t destDisk = static_cast<uint32_t>(engineQuery(30));
    ASSERT_EQ(sessiontest::selectPartition(2), 0u);
    ASSERT_EQ(engineCommand(89, 1), 1u) << "the partition replaced locked";
    engineCommand(10, 0);
    ASSERT_EQ(engineQuery(88), 0u) << "the old partition deleted";
    ASSERT_NE(sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("part"))), 0u);
    ASSERT_TRUE(sessiontest::copyArchivePartition(destDisk, kPartSectors)) << "the archive's partition, in model mode";
    MountWatcher watcher({loop.partition(2)}, tmp_.file("watch"));
    engineRunQueued();
    EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    got = watcher.Stop();
    EXPECT_TRUE(NoMountWhileRestoring(got));
    // The kernel could not take the new table with the neighbour mounted: the
    // host gives it the restored partition, and mounts it.
    stvtest::run({"partx", "-d", "--nr", "2", loop.device()});
    stvtest::run_checked({"partx", "-a", "--nr", "2", loop.device()});
    ASSERT_TRUE(stvtest::wait_until([&] { return fs::exists(loop.partition(2)); }, std::chrono::seconds(5)));
    EXPECT_TRUE(HostMounts(loop.partition(2), tmp_.file("after")));
  }
  EXPECT_TRUE(stvtest::read_bytes(dest.path, neighbour.start * 512, neighbour.size * 512) == neighbourBytes)
      << "the mounted neighbour was written";
  const stvtest::DiskImage restored = stvtest::read_table(dest.path);
  ASSERT_EQ(restored.partitions.size(), 2u);
  stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext2, kFirstFiles);
}

// A partition the host keeps mounted, and the user answers Ignore: the
// restore cannot claim the disk and still writes all of it.
TEST_F(RestoreHold, IgnoreWritesWithoutTheClaim) {
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  std::optional<MountedElsewhere> mounted;
  mounted.emplace(loop.partition(2), tmp_.file("busy"));
  gAnswer = 3;
  {
    sessiontest::Session session({loop.device()});
    RestoreWholeDisk();
    EXPECT_GE(gAsked, 1) << "the mounted partition was asked about";
  }
  mounted.reset();
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
  const stvtest::DiskImage restored = stvtest::read_table(dest.path);
  stvtest::expect_files(restored.volume(1), stvtest::FsKind::Ext2, kFirstFiles);
  stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext3, kSecondFiles);
}

// A whole-disk restore onto a loop disk whose write-back fails
// (FailingLoop): the commit's flush fails, the apply ends with the write
// error reported for the destination, and the disk's hold ends all the
// same: the host claims the disk at once, the session still open.
TEST_F(RestoreHold, AFailedFlushEndsTheRestoreAndItsHold) {
  fryzo_test::FailingLoop disk(tmp_, 4 << 20, [](const std::string& file) { stvtest::make_image(file, kDiskBytes); });
  sessiontest::Session session({disk.loop().device()});
  const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("disk")));
  ASSERT_NE(source, 0u);
  engineCommand(40, 0);
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uint32_t destDisk = static_cast<uint32_t>(engineQuery(30));
  engineCommand(28, source);
  ASSERT_EQ(engineQuery(88), 0u) << "model mode";
  sessiontest::resetReports();
  engineRunQueued();
  EXPECT_TRUE(sessiontest::endedWithWriteError(8, destDisk)) << "the apply failed";
  EXPECT_NE(gCommit.load(), 0) << "the restore reached its commit";
  EXPECT_TRUE(host_claims_soon(disk.loop().device())) << "the disk is still held after the failed commit";
}

// The overall-progress hook sends the cancel from a second thread on its
// n-th call, as the user interface does while the worker runs.
int gCancelAfter = -1;
void CancelFromAnotherThread(uint32_t, uint32_t) {
  if (gCancelAfter >= 0 && gCancelAfter-- == 0) std::thread([] { engineCommand(84, 1); }).join();
}

// A cancelled whole-disk restore holds the disk until it stops, and not
// after: the host claims it at once, the session still open.
TEST_F(RestoreHold, CancelledWholeDiskIsHeldUntilItStops) {
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  {
    sessiontest::Session session({loop.device()});
    MountWatcher watcher({loop.partition(1), loop.partition(2)}, tmp_.file("watch"));
    engineSetOverallProgressHook(CancelFromAnotherThread);
    gCancelAfter = 3;
    RestoreWholeDisk(8);  // a cancel is no success
    engineSetOverallProgressHook(nullptr);
    const std::vector<Mounted> got = watcher.Stop();
    EXPECT_EQ(gCancelAfter, -1) << "the cancel was sent";
    EXPECT_EQ(engineQuery(203), 34u) << "cancelled";
    EXPECT_TRUE(NoMountWhileRestoring(got));
    EXPECT_TRUE(host_claims_soon(loop.device())) << "the disk is still held after the restore stopped";
  }
}

// A partition mounted when the restore begins, which the hold cannot claim
// then, is let go while the host keeps trying to mount it: the hold claims it
// as soon as it is free, and no mount goes through once it has. Either the partition of a whole-disk restore whose lock
// was refused (the user answered Ignore: the restore writes past it, and it
// is let go once 1 MiB is written), or a partition node the kernel still
// shows over the free space a partition is restored into (the table lost it
// while its neighbour was mounted): the restore's first write there waits
// for the hold to claim it, and the holder lets go meanwhile.
class MountLetGoMidRestore : public RestoreHold, public ::testing::WithParamInterface<bool> {
 protected:
  static bool WholeDisk() { return GetParam(); }
};

// The partition archive into the free space of the session's disk, in model
// mode; the apply is the caller's.
void QueueIntoFreeSpace(const std::string& archive) {
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uint32_t destDisk = static_cast<uint32_t>(engineQuery(30));
  ASSERT_NE(sessiontest::openArchiveDisk(sessiontest::openArchive(archive)), 0u);
  ASSERT_TRUE(sessiontest::copyArchivePartition(destDisk, kPartSectors)) << "in model mode";
}

bool Overlap(uint64_t start, uint64_t count, const stvtest::Partition& p) {
  return start < p.start + p.size && p.start < start + count;
}

TEST_P(MountLetGoMidRestore, IsClaimedOnceFree) {
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  const stvtest::Partition& first = dest.partition(1);
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  const std::string node = loop.partition(2);
  std::optional<MountedElsewhere> neighbour;
  std::string neighbourBytes;
  if (!WholeDisk()) {
    neighbour.emplace(loop.partition(1), tmp_.file("neighbour"));
    lose_from_the_table(loop, 2);
    neighbourBytes = stvtest::read_bytes(dest.path, first.start * 512, first.size * 512);
  }
  std::optional<MountedElsewhere> holder(std::in_place, node, tmp_.file("holder"));
  gAnswer = 3;
  std::atomic<int64_t> letGo{0};
  // The holder's mount namespace goes with its process, and its mount a
  // moment later (the watcher's, sharing it, may still be up then): the
  // partition is free from then.
  auto letGoNow = [&] {
    holder.reset();
    EXPECT_TRUE(unmounted_everywhere(node)) << "the holder let go";
    letGo = NowNs();
    gPace.From(letGo);
  };
  std::atomic<bool> letting{false};
  std::thread whileWaiting;
  gBeforeWrite = [&](uint64_t written, uint64_t start, uint32_t count) {
    if (letting) return;
    if (WholeDisk()) {
      if (written < (1 << 20)) return;
      letting = true;
      letGoNow();
    } else if (Overlap(start, count, dest.partition(2))) {
      // This write waits in the disk library until the hold has the node.
      letting = true;
      whileWaiting = std::thread(letGoNow);
    }
  };
  std::vector<Mounted> got;
  RecordWritesTo(loop.device());
  {
    sessiontest::Session session({loop.device()});
    MountWatcher watcher({node}, tmp_.file("watch"), 20);
    if (WholeDisk()) {
      RestoreWholeDisk();
      EXPECT_GE(gAsked, 1) << "the mounted partition was asked about";
    } else {
      QueueIntoFreeSpace(dir_->file("part"));
      engineRunQueued();
      EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
      EXPECT_EQ(gAsked, 0) << "the node let go within the wait was asked about";
    }
    got = watcher.Stop();
  }
  if (whileWaiting.joinable()) whileWaiting.join();
  ASSERT_NE(letGo.load(), 0) << "the holder let go while the restore wrote";
  EXPECT_TRUE(HeldOnceClaimed(got, letGo));
  // Where the write waits for the hold (no Ignore was asked for), nothing
  // is written under the host's mounts at all.
  if (!WholeDisk()) {
    EXPECT_TRUE(NoWriteUnderAMount(got, dest.partition(2)));
  }
  const stvtest::DiskImage restored = stvtest::read_table(dest.path);
  if (WholeDisk()) {
    EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
    stvtest::expect_files(restored.volume(1), stvtest::FsKind::Ext2, kFirstFiles);
    stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext3, kSecondFiles);
    return;
  }
  EXPECT_TRUE(stvtest::read_bytes(dest.path, first.start * 512, first.size * 512) == neighbourBytes)
      << "the mounted neighbour was written";
  ASSERT_EQ(restored.partitions.size(), 2u);
  stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext2, kFirstFiles);
}

INSTANTIATE_TEST_SUITE_P(Restore, MountLetGoMidRestore, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "WholeDisk" : "IntoFreeSpaceOverAStaleNode";
                         });

// A partition node the kernel still shows over the free space a partition
// is restored into, mounted read-write by another program from before the
// restore, either itself or through a loop set up over it: nothing is
// written there under its mount. The restore asks the question of a disk in
// use; Cancel stops it as cancelled, reporting no success, and the other
// program's file system is whole once it lets go (e2fsck finds it clean,
// its counts right); Retry, once the other program has let go, restores the
// partition.
enum class StaleHolder { TheNode, ALoopOverIt };
enum class Reply { Cancel, RetryOnceLetGo };

void PrintTo(StaleHolder holder, std::ostream* os) { *os << (holder == StaleHolder::TheNode ? "the node" : "a loop"); }
void PrintTo(Reply reply, std::ostream* os) { *os << (reply == Reply::Cancel ? "Cancel" : "Retry once let go"); }

class StaleNodeInUse : public RestoreHold, public ::testing::WithParamInterface<std::tuple<StaleHolder, Reply>> {
 protected:
  static bool RetryOnceLetGo() { return std::get<1>(GetParam()) == Reply::RetryOnceLetGo; }
};

TEST_P(StaleNodeInUse, IsAskedAboutBeforeAnythingIsWrittenThere) {
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  const stvtest::Partition& first = dest.partition(1);
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  const std::string node = loop.partition(2);
  MountedElsewhere neighbour(loop.partition(1), tmp_.file("neighbour"));
  lose_from_the_table(loop, 2);
  const std::string neighbourBytes = stvtest::read_bytes(dest.path, first.start * 512, first.size * 512);
  std::optional<Loop> over;
  if (std::get<0>(GetParam()) == StaleHolder::ALoopOverIt) over.emplace(node, 0, 0);
  const std::string held = over ? over->device() : node;
  std::optional<MountedElsewhere> holder(std::in_place, held, tmp_.file("holder"), true);
  gAsk = [&] {
    if (!RetryOnceLetGo()) return uint8_t{1};
    holder.reset();
    EXPECT_TRUE(unmounted_everywhere(held)) << "the holder let go";
    return uint8_t{5};
  };
  {
    sessiontest::Session session({loop.device()});
    QueueIntoFreeSpace(dir_->file("part"));
    engineRunQueued();
    EXPECT_EQ(gAsked, 1) << "the question of a disk in use, once";
    if (RetryOnceLetGo()) {
      EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    } else {
      EXPECT_EQ(engineQuery(88), 8u) << "the restore stopped";
      EXPECT_EQ(engineQuery(203), 34u) << "as cancelled: " << reinterpret_cast<const char*>(engineQuery(204));
    }
  }
  holder.reset();
  over.reset();
  EXPECT_TRUE(stvtest::read_bytes(dest.path, first.start * 512, first.size * 512) == neighbourBytes)
      << "the mounted neighbour was written";
  if (RetryOnceLetGo()) {
    const stvtest::DiskImage restored = stvtest::read_table(dest.path);
    ASSERT_EQ(restored.partitions.size(), 2u);
    stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext2, kFirstFiles);
    return;
  }
  // The other program's file system, where it was, as it left it.
  stvtest::expect_files(dest.volume(2), stvtest::FsKind::Ext3, {stvtest::File("old.txt", "old")});
}

INSTANTIATE_TEST_SUITE_P(
    Restore, StaleNodeInUse,
    ::testing::Combine(::testing::Values(StaleHolder::TheNode, StaleHolder::ALoopOverIt),
                       ::testing::Values(Reply::Cancel, Reply::RetryOnceLetGo)),
    [](const ::testing::TestParamInfo<std::tuple<StaleHolder, Reply>>& p) {
      return std::string(std::get<0>(p.param) == StaleHolder::TheNode ? "" : "LoopOverIt") +
             (std::get<1>(p.param) == Reply::Cancel ? "Cancel" : "RetryOnceLetGo");
    });

// A whole disk restored over a partition another program keeps mounted
// read-write: one the table has, with no question asked before the apply
// (command 28 alone: the lock that found it in use was answered by nobody),
// or one the table lost while the kernel still shows it. The question of a
// disk in use comes before anything is written: Cancel ends the apply as
// cancelled with the disk as it was, table included, and the other
// program's file system whole; Retry once it let go restores the disk.
enum class HolderPlace { InTheTable, LostFromTheTable };

void PrintTo(HolderPlace place, std::ostream* os) {
  *os << (place == HolderPlace::InTheTable ? "in the table" : "lost from the table");
}

class WholeDiskOverAMount : public RestoreHold, public ::testing::WithParamInterface<std::tuple<HolderPlace, Reply>> {};

TEST_P(WholeDiskOverAMount, IsAskedAboutBeforeAnythingIsWritten) {
  const auto [where, answer] = GetParam();
  const stvtest::DiskImage dest = OlderCopy(tmp_.file("dest.img"));
  const stvtest::Partition& second = dest.partition(2);
  Loop loop(dest.path, 0, 0);
  loop.add_partitions(2);
  const std::string node = loop.partition(2);
  if (where == HolderPlace::LostFromTheTable) lose_from_the_table(loop, 2);
  std::optional<MountedElsewhere> holder(std::in_place, node, tmp_.file("holder"), true);
  // The disk but partition 2, whose mounted file system is its holder's to change.
  auto outside = [&] {
    return stvtest::read_bytes(dest.path, 0, second.start * 512) +
           stvtest::read_bytes(dest.path, (second.start + second.size) * 512,
                               kDiskBytes - (second.start + second.size) * 512);
  };
  const std::string before = outside();
  bool askedFirst = false;
  gAsk = [&] {
    askedFirst = gAsked == 1 && gFirstWrite.load() == 0;
    if (answer == Reply::Cancel) return uint8_t{1};
    holder.reset();
    EXPECT_TRUE(unmounted_everywhere(node)) << "the holder let go";
    return uint8_t{5};
  };
  {
    sessiontest::Session session({loop.device()});
    ASSERT_NO_FATAL_FAILURE(QueueWholeDisk(false));
    engineRunQueued();
    EXPECT_EQ(gAsked, 1) << "the question of a disk in use, once";
    EXPECT_TRUE(askedFirst) << "asked after the restore had written";
    if (answer == Reply::Cancel) {
      EXPECT_EQ(engineQuery(88), 8u) << "the restore stopped";
      EXPECT_EQ(engineQuery(203), 34u) << "as cancelled: " << reinterpret_cast<const char*>(engineQuery(204));
    } else {
      EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    }
  }
  holder.reset();
  if (answer == Reply::RetryOnceLetGo) {
    EXPECT_EQ(stvtest::sfdisk_dump(dest.path), stvtest::sfdisk_dump(source_->path));
    const stvtest::DiskImage restored = stvtest::read_table(dest.path);
    stvtest::expect_files(restored.volume(1), stvtest::FsKind::Ext2, kFirstFiles);
    stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext3, kSecondFiles);
    return;
  }
  EXPECT_EQ(gFirstWrite.load(), 0) << "the disk was written";
  EXPECT_TRUE(outside() == before) << "the disk changed";
  stvtest::expect_files(dest.volume(2), stvtest::FsKind::Ext3, {stvtest::File("old.txt", "old")});
}

INSTANTIATE_TEST_SUITE_P(
    Restore, WholeDiskOverAMount,
    ::testing::Combine(::testing::Values(HolderPlace::InTheTable, HolderPlace::LostFromTheTable),
                       ::testing::Values(Reply::Cancel, Reply::RetryOnceLetGo)),
    [](const ::testing::TestParamInfo<std::tuple<HolderPlace, Reply>>& p) {
      return std::string(std::get<0>(p.param) == HolderPlace::InTheTable ? "InTheTable" : "LostFromTheTable") +
             (std::get<1>(p.param) == Reply::Cancel ? "Cancel" : "RetryOnceLetGo");
    });

// The library alone, on a loop disk of two partitions: a write that no lock
// covers holds the whole disk until the commit, or until the drive's last
// handle closes when no commit comes.
constexpr uint32_t kBehind = 12000;  // a sector behind both partitions
constexpr uint32_t kInFirst = 3000;  // one of partition 1

class DriveHold : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    sbDoneLib();
    fryzo::reset_settings();
  }
  // A loop disk of two ext2 partitions with their devices.
  Loop& TwoPartitionLoop() {
    fryzo_test::TwoExt2Partitions::make(tmp_.file("d.img"), loop_);
    return *loop_;
  }
  // The library started on the loop disk alone, and its drive opened.
  static sbHandle OpenDrive(const Loop& loop) {
    stvtest::set_disks({loop.device()});
    SbInitInfo info{};
    info.size = sizeof info;
    sbHandle drive = nullptr;
    EXPECT_EQ(sbInitLib(&info), SB_OK);
    EXPECT_EQ(sbOpenDrive(1, &drive), SB_OK);
    return drive;
  }
  // The restore's end: its commit, or its drive handle closed without one.
  static void End(sbHandle drive) {
    if (GetParam()) EXPECT_EQ(sbInvalidateDrive(drive, nullptr), SB_OK);
    else EXPECT_EQ(sbClose(drive), SB_OK);
  }
  stvtest::TempDir tmp_;
  std::optional<Loop> loop_;
};

TEST_P(DriveHold, WriteHoldsTheDiskUntilTheEnd) {
  Loop& loop = TwoPartitionLoop();
  sbHandle drive = OpenDrive(loop);
  ASSERT_NE(drive, nullptr);
  const std::vector<uint8_t> zeros(512);
  // Behind the partitions, as a restore's data written before its table.
  ASSERT_EQ(sbWriteDrive(drive, kBehind, 0, 1, zeros.data()), SB_OK);
  EXPECT_FALSE(host_claims(loop.device()));
  EXPECT_FALSE(host_claims(loop.partition(1))) << "a partition of the held disk";
  EXPECT_FALSE(HostMounts(loop.partition(1), tmp_.file("m")));
  End(drive);
  EXPECT_TRUE(host_claims_soon(loop.device()));
  if (!GetParam()) return;
  // A commit re-reads the table, and the kernel drops a loop's partitions.
  loop.add_partitions(2);
  EXPECT_TRUE(HostMounts(loop.partition(1), tmp_.file("m")));
}

// With a partition beside mounted the disk cannot be claimed: each partition
// the writes reach is claimed on its own, for as long, and the neighbour stays
// mounted and unwritten.
TEST_P(DriveHold, MountedNeighbourLeavesThePartitionsWrittenHeld) {
  Loop& loop = TwoPartitionLoop();
  MountedElsewhere neighbour(loop.partition(1), tmp_.file("n"));
  sbHandle drive = OpenDrive(loop);
  ASSERT_NE(drive, nullptr);
  const std::vector<uint8_t> zeros(512);
  ASSERT_EQ(sbWriteDrive(drive, 8000, 0, 1, zeros.data()), SB_OK) << "a refused claim does not stop the write";
  EXPECT_FALSE(host_claims(loop.partition(2)));
  End(drive);
  EXPECT_TRUE(host_claims_soon(loop.partition(2)));
}

// The read-only loop device `node` set over `file` (made as large as the
// loop's own file), its number kept.
::testing::AssertionResult SetOverAnotherFile(const std::string& node, const std::string& file) {
  const int loop = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  const int other = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const bool set =
      loop >= 0 && other >= 0 && ::ftruncate(other, 8 << 20) == 0 && ::ioctl(loop, LOOP_CHANGE_FD, other) == 0;
  const int error = errno;
  if (loop >= 0) ::close(loop);
  if (other >= 0) ::close(other);
  if (set) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << node << " not set over " << file << ": " << std::strerror(error);
}

// The hold has claimed `node`: the host's claim is refused (bounded; the
// host's own tries may take the moment the hold tries in).
bool HeldSoon(const std::string& node) {
  return stvtest::wait_until(
      [&] {
        const int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd < 0 && errno == EBUSY;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
}

// What the hold cannot claim when it begins, and then can while it lasts.
enum class Lacked {
  MountedPartition,        // mounted elsewhere, then let go
  MountedLoopOverTheFile,  // a loop over the partition's bytes in the disk's file, the same
  PartitionNotYetShown,    // learnt by the kernel (its neighbour mounted throughout)
  LoopOverAnotherFile,     // that loop set over another file while mounted: not the disk's any more
};

// A device let go is claimed at once, without waiting for a write; a
// partition the kernel learns is claimed at the next write (the kernel's
// partitions are read then); a loop set over another file meanwhile never.
// All are let go with the hold. The writes go behind the partitions, where
// no device in use lies.
TEST_P(DriveHold, WhatTheHoldLacksIsClaimedAsSoonAsItCan) {
  const std::vector<uint8_t> zeros(512);
  for (const Lacked lacked :
       {Lacked::MountedPartition, Lacked::MountedLoopOverTheFile, Lacked::PartitionNotYetShown,
        Lacked::LoopOverAnotherFile}) {
    constexpr const char* kNames[] = {"mounted partition", "mounted loop", "partition not yet shown",
                                      "loop over another file"};
    SCOPED_TRACE(kNames[static_cast<int>(lacked)]);
    Loop& loop = TwoPartitionLoop();
    std::optional<Loop> over;
    std::optional<MountedElsewhere> inUse;
    std::string node = loop.partition(1);
    if (lacked == Lacked::MountedLoopOverTheFile || lacked == Lacked::LoopOverAnotherFile) {
      // Read-only, so that the kernel lets it be set over another file.
      over.emplace(tmp_.file("d.img"), 6144 * 512, 4096 * 512, fryzo_test::LoopOptions{.read_only = true});
      node = over->device();
    }
    if (lacked == Lacked::PartitionNotYetShown) {
      stvtest::run_checked({"partx", "-d", "--nr", "2", loop.device()});
      inUse.emplace(loop.partition(1), tmp_.file("in-use"));
      node = loop.partition(2);
    } else {
      inUse.emplace(node, tmp_.file("in-use"));
    }
    sbHandle drive = OpenDrive(loop);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(sbWriteDrive(drive, kBehind, 0, 1, zeros.data()), SB_OK);
    switch (lacked) {
      case Lacked::MountedPartition:
      case Lacked::MountedLoopOverTheFile:
        inUse.reset();
        EXPECT_TRUE(HeldSoon(node)) << "claimed once let go, with no write";
        break;
      case Lacked::PartitionNotYetShown:
        stvtest::run_checked({"partx", "-a", "--nr", "2", loop.device()});
        ASSERT_TRUE(stvtest::wait_until([&] { return fs::exists(node); }, std::chrono::seconds(5)));
        EXPECT_TRUE(host_claims_soon(node)) << "nothing claims it before the next write";
        ASSERT_EQ(sbWriteDrive(drive, kBehind, 0, 1, zeros.data()), SB_OK);
        EXPECT_FALSE(host_claims(node)) << "claimed at the next write";
        break;
      case Lacked::LoopOverAnotherFile:
        ASSERT_TRUE(SetOverAnotherFile(node, tmp_.file("other.img")));
        inUse.reset();
        ASSERT_EQ(sbWriteDrive(drive, kBehind, 0, 1, zeros.data()), SB_OK);
        EXPECT_TRUE(host_claims_soon(node)) << "a loop over another file was claimed";
        break;
    }
    End(drive);
    EXPECT_TRUE(host_claims_soon(node)) << "let go with the hold";
    sbDoneLib();
    inUse.reset();
    loop_.reset();
  }
}

// A write where a device of the host shows the disk's bytes and another
// program holds that device, the user not asked about it: the write waits
// for the hold to claim the device, and when the hold cannot, it is refused
// with nothing written. The device let go during the wait is claimed and
// the write goes on. A lock of its volume refused tells nobody anything: only
// the user's choice to go on (Ignore at the question of a volume in use)
// lets the write past it at once.
enum class InTheWay { StaysHeld, LetGoMeanwhile, LockRefused, UserWentOn };

TEST_P(DriveHold, AWriteWhereAnotherProgramHoldsWaitsForTheHold) {
  const std::vector<uint8_t> ones(512, 0xA5);
  for (const InTheWay way : {InTheWay::StaysHeld, InTheWay::LetGoMeanwhile, InTheWay::LockRefused,
                             InTheWay::UserWentOn}) {
    constexpr const char* kNames[] = {"stays held", "let go meanwhile", "lock refused", "user went on"};
    SCOPED_TRACE(kNames[static_cast<int>(way)]);
    Loop& loop = TwoPartitionLoop();
    // Read through the disk's own device, whose cache the writes go into.
    const std::string disk = loop.device(), node = loop.partition(1);
    std::optional<MountedElsewhere> inUse(std::in_place, node, tmp_.file("in-use"));
    const std::string before = stvtest::read_bytes(disk, uint64_t{kInFirst} * 512, 512);
    sbHandle drive = OpenDrive(loop);
    ASSERT_NE(drive, nullptr);
    if (way == InTheWay::LockRefused || way == InTheWay::UserWentOn) {
      sbHandle volume = nullptr;
      ASSERT_EQ(sbOpenVolume(1, &volume), SB_OK);
      EXPECT_EQ(sbLockVolume(volume, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION) << "partition 1 is in use";
      if (way == InTheWay::UserWentOn) {
        EXPECT_EQ(sbAllowWriteInUse(volume), SB_OK);
      }
    }
    // The write begins the hold, which finds partition 1 in use.
    std::future<uint32_t> written = std::async(std::launch::async, [&] {
      return sbWriteDrive(drive, kInFirst, 0, 1, ones.data());
    });
    if (way == InTheWay::LetGoMeanwhile) {
      inUse.reset();
      EXPECT_TRUE(HeldSoon(node)) << "claimed once let go";
    }
    const uint32_t answer = written.get();
    const std::string after = stvtest::read_bytes(disk, uint64_t{kInFirst} * 512, 512);
    if (way == InTheWay::StaysHeld || way == InTheWay::LockRefused) {
      EXPECT_EQ(answer, SB_ERROR_SHARING_VIOLATION);
      EXPECT_TRUE(after == before) << "written under the other program's mount";
    } else {
      EXPECT_EQ(answer, SB_OK);
      EXPECT_TRUE(after == std::string(ones.begin(), ones.end())) << "not written";
    }
    End(drive);
    inUse.reset();
    EXPECT_TRUE(host_claims_soon(node)) << "let go with the hold";
    sbDoneLib();
    loop_.reset();
  }
}

// A device let go while a write is in progress is claimed at once, not when
// the write ends (the write holds the library's lock all along: here the
// drive's write hook holds it up until the case has seen the claim).
TEST_P(DriveHold, ALetGoIsClaimedWhileAWriteIsInProgress) {
  Loop& loop = TwoPartitionLoop();
  const std::string node = loop.partition(1);
  std::optional<MountedElsewhere> inUse(std::in_place, node, tmp_.file("in-use"));
  std::promise<void> claimSeen;
  std::shared_future<void> seen = claimSeen.get_future().share();
  std::atomic<bool> writing{false};
  fryzo::DriveSettings slow;
  slow.fail_write = [&, seen](uint64_t start, uint64_t) {
    if (start != kBehind + 1) return false;
    writing = true;
    seen.wait_for(std::chrono::seconds(20));
    return false;
  };
  fryzo::set_drive(loop.device(), slow);
  sbHandle drive = OpenDrive(loop);
  ASSERT_NE(drive, nullptr);
  const std::vector<uint8_t> zeros(512);
  ASSERT_EQ(sbWriteDrive(drive, kBehind, 0, 1, zeros.data()), SB_OK) << "the hold begun, partition 1 lacking";
  std::future<uint32_t> inProgress = std::async(std::launch::async, [&] {
    return sbWriteDrive(drive, kBehind + 1, 0, 1, zeros.data());
  });
  ASSERT_TRUE(stvtest::wait_until([&] { return writing.load(); }, std::chrono::seconds(10)));
  inUse.reset();
  EXPECT_TRUE(HeldSoon(node)) << "not claimed while the write went on";
  EXPECT_EQ(inProgress.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the write ended before the claim was seen";
  claimSeen.set_value();
  EXPECT_EQ(inProgress.get(), SB_OK);
  End(drive);
  EXPECT_TRUE(host_claims_soon(node)) << "let go with the hold";
}

// What the hold lacks at its end is tried no more, though the hold of
// another disk goes on: a device let go after the commit (or the drive's last
// handle closing) is the host's.
TEST_P(DriveHold, WhatItLacksIsDroppedWithTheHold) {
  Loop& loop = TwoPartitionLoop();
  const stvtest::DiskImage otherDisk = stvtest::make_disk(tmp_.file("other.img"), 8 << 20, {{.start = 2048, .size = 4096}});
  Loop other(otherDisk.path, 0, 0);
  const std::string node = loop.partition(1);
  std::optional<MountedElsewhere> inUse(std::in_place, node, tmp_.file("in-use"));
  stvtest::set_disks({loop.device(), other.device()});
  SbInitInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(sbInitLib(&info), SB_OK);
  sbHandle drive = nullptr, otherDrive = nullptr;
  ASSERT_EQ(sbOpenDrive(1, &drive), SB_OK);
  ASSERT_EQ(sbOpenDrive(2, &otherDrive), SB_OK);
  const std::vector<uint8_t> zeros(512);
  ASSERT_EQ(sbWriteDrive(drive, kBehind, 0, 1, zeros.data()), SB_OK) << "the hold begun, partition 1 lacking";
  End(drive);
  ASSERT_EQ(sbWriteDrive(otherDrive, kBehind, 0, 1, zeros.data()), SB_OK) << "the other disk's hold begun";
  inUse.reset();
  // Long enough for many of the keeper's tries, were they still made.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(host_claims_soon(node)) << "claimed after the hold ended, round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  End(otherDrive);
}

INSTANTIATE_TEST_SUITE_P(EndedBy, DriveHold, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Commit" : "Close"; });

}  // namespace
