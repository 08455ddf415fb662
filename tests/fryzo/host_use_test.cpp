// The volume library over loop-device disks that the host is using: the
// exclusive lock is the kernel's own claim on the volume's devices, and what
// counts as in use takes in every mount namespace, swap, FUSE drivers and
// programs that hold a device node open.
#include <sys/epoll.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>

#include <fstream>
#include <memory>
#include <thread>

#include <gmock/gmock.h>

#include "tests/fryzo/fryzo_fixture.h"
#include "tests/fryzo/host_fixtures.h"
#include "tests/support/file_system.h"
#include "tests/support/volume.h"

namespace fryzo_test {
namespace {

// Something the host does with a partition for as long as it lives.
struct HostUse {
  virtual ~HostUse() = default;
  // The (process, name) entries the volume's opened-files list must hold.
  OpenedFiles listed;
};

// An active swap area.
struct Swap : HostUse {
  explicit Swap(const std::string& node) : node_(node) {
    stvtest::run_checked({"mkswap", node_});
    stvtest::run_checked({"swapon", node_});
  }
  ~Swap() override { stvtest::run({"swapoff", node_}); }
  std::string node_;
};

// Mounted (ext2) by a process in a mount namespace of its own, and nowhere
// else.
struct OtherNamespaceMount : HostUse {
  OtherNamespaceMount(const std::string& root, const std::string& node, const std::string& folder)
      : mount_(root, node, folder) {}
  NamespaceMount mount_;
};

// fusefat serving a FAT partition from its device node, a file held open on it.
struct FuseDriver : HostUse {
  FuseDriver(const std::string& node, const std::string& folder)
      : share_(node, folder), holder_({"sleep", "infinity"}, folder + "/HELD.TXT") {
    listed = {{static_cast<uint32_t>(share_.server()), utf16(node)}};
  }
  FuseShare share_;
  Background holder_;
};

// Another program with a device node open (read-only, unclaimed).
struct NodeHolder : HostUse {
  explicit NodeHolder(const std::string& node) : holder_({"sleep", "infinity"}, node) {
    listed = {{static_cast<uint32_t>(holder_.pid()), utf16(node)}};
  }
  Background holder_;
};

struct InUseCase {
  const char* name;
  int partition;  // the one in use
  std::function<std::unique_ptr<HostUse>(const std::string& node, const std::string& folder)> use;
  bool mounted;      // the volume info's flag
  bool whole_disk;   // the use takes in every volume of the disk
};
void PrintTo(const InUseCase& c, std::ostream* os) { *os << c.name; }

class InUseTest : public FryzoTest, public ::testing::WithParamInterface<InUseCase> {};

// A partition in use by the host as the row says: the exclusive lock is
// refused, and the other partition of the disk still locks.
TEST_P(InUseTest, ExclusiveLockIsRefused) {
  PrivateMounts mounts;
  LoopDisk disk(dir);
  const int number = GetParam().partition;
  std::unique_ptr<HostUse> use = GetParam().use(
      GetParam().whole_disk ? disk.loop.device() : disk.loop.partition(number), dir.path() + "/mnt");
  start({disk.loop.device()});
  sbHandle first = open_volume(number), second = open_volume(3 - number);

  EXPECT_EQ(sbLockVolume(first, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(volume_info(first, nullptr).flags, GetParam().mounted ? SB_VOLUME_MOUNTED : 0u);
  OpenedFiles files = opened_files(first);
  for (const auto& entry : use->listed) EXPECT_THAT(files, ::testing::Contains(entry));
  if (GetParam().whole_disk) {
    EXPECT_EQ(sbLockVolume(second, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  } else {
    EXPECT_TRUE(locks_soon(second));
    EXPECT_EQ(sbUnlockVolume(second), SB_OK);
  }

  // Over (a namespace's mount goes with its last process, a moment later):
  // the volume locks.
  use.reset();
  EXPECT_TRUE(locks_soon(first));
}

INSTANTIATE_TEST_SUITE_P(
    Host, InUseTest,
    ::testing::Values(
        InUseCase{"ActiveSwap", 1,
                  [](const std::string& node, const std::string&) -> std::unique_ptr<HostUse> {
                    return std::make_unique<Swap>(node);
                  },
                  false, false},
        InUseCase{"MountedInAnotherNamespaceOnly", 2,
                  [](const std::string& node, const std::string& folder) -> std::unique_ptr<HostUse> {
                    return std::make_unique<OtherNamespaceMount>(std::filesystem::path(folder).parent_path().parent_path().string(), node, folder);
                  },
                  true, false},
        InUseCase{"ServedByAFuseDriver", 1,
                  [](const std::string& node, const std::string& folder) -> std::unique_ptr<HostUse> {
                    return std::make_unique<FuseDriver>(node, folder);
                  },
                  false, false},
        InUseCase{"PartitionNodeHeldOpen", 1,
                  [](const std::string& node, const std::string&) -> std::unique_ptr<HostUse> {
                    return std::make_unique<NodeHolder>(node);
                  },
                  false, false},
        InUseCase{"WholeDiskNodeHeldOpen", 1,
                  [](const std::string& node, const std::string&) -> std::unique_ptr<HostUse> {
                    return std::make_unique<NodeHolder>(node);
                  },
                  false, true}),
    [](const ::testing::TestParamInfo<InUseCase>& info) { return info.param.name; });

// While the exclusive lock is held, the kernel refuses the host a mount of the
// volume; after the unlock the mount goes through. Rows: the volume shown as
// the disk's partition device, and as a loop device over the same bytes of
// an image drive; and the lock ended by closing its handle without an unlock.
struct HeldCase {
  const char* name;
  bool loop_over_image;
  bool close_handle;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldLockTest : public FryzoTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldLockTest, HostCannotMountTheVolumeUntilUnlocked) {
  PrivateMounts mounts;
  LoopDisk disk(dir);
  stvtest::Volume part = disk.image.volume(2);
  std::unique_ptr<Loop> over;
  std::string node = disk.loop.partition(2);
  if (GetParam().loop_over_image) {
    over = std::make_unique<Loop>(disk.image.path, part.offset, part.size);
    node = over->device();
  }
  start({GetParam().loop_over_image ? disk.image.path : disk.loop.device()});
  sbHandle second = open_volume(2);
  const std::string folder = dir.path() + "/m2";
  std::filesystem::create_directories(folder);

  ASSERT_TRUE(locks_soon(second));
  stvtest::RunResult refused = stvtest::run({"mount", "-t", "ext2", node, folder});
  if (refused.ok()) stvtest::run({"umount", folder});
  EXPECT_FALSE(refused.ok()) << "mounted while locked: " << refused.output();

  if (GetParam().close_handle) {
    ASSERT_EQ(sbClose(second), SB_OK);
    second = open_volume(2);
  } else {
    ASSERT_EQ(sbUnlockVolume(second), SB_OK);
  }
  stvtest::RunResult mounted = stvtest::run({"mount", "-t", "ext2", node, folder});
  EXPECT_TRUE(mounted.ok()) << mounted.output();
  if (mounted.ok()) {
    EXPECT_EQ(sbLockVolume(second, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
    stvtest::run({"umount", folder});
  }
}

INSTANTIATE_TEST_SUITE_P(Host, HeldLockTest,
                         ::testing::Values(HeldCase{"PartitionDevice", false, false},
                                           HeldCase{"LoopOverTheSameBytes", true, false},
                                           HeldCase{"HandleClosedWhileLocked", false, true}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

// Mounted (ext2) on a folder until it ends.
struct ExtMount {
  ExtMount(const std::string& node, const std::string& folder) : folder(folder) {
    std::filesystem::create_directories(folder);
    stvtest::run_checked({"mount", "-t", "ext2", node, folder});
  }
  ~ExtMount() { stvtest::run({"umount", folder}); }
  std::string folder;
};

// Mounted here, with a file on it held open by another process.
struct MountWithAFileHeld : HostUse {
  MountWithAFileHeld(const std::string& node, const std::string& folder)
      : mount_(node, folder), holder_({"sleep", "infinity"}, held(folder + "/held.txt")) {
    listed = {{static_cast<uint32_t>(holder_.pid()), utf16(folder + "/held.txt")}};
  }
  static std::string held(const std::string& file) {
    std::ofstream(file) << "held";
    return file;
  }
  ExtMount mount_;
  Background holder_;  // ends before the unmount
};

// A loop device over partition 2's bytes, set up as the host does to reach a
// partition of an image or of a disk; the drive is the image file or the
// disk's own loop device. The loop (its partition 2 when it has partitions)
// is mounted, or made swap.
struct LoopOverCase {
  const char* name;
  bool image_drive;
  // The loop, and the node of it that shows partition 2.
  std::function<std::unique_ptr<Loop>(const LoopDisk& disk, std::string* node)> make;
  bool swap;
};
void PrintTo(const LoopOverCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<Loop> partitioned_loop_over_image(const LoopDisk& disk, std::string* node) {
  auto loop = std::make_unique<Loop>(disk.image.path, 0, 0);
  loop->add_partitions(2);
  *node = loop->partition(2);
  return loop;
}

std::unique_ptr<Loop> loop_over_partition_node(const LoopDisk& disk, std::string* node) {
  auto loop = std::make_unique<Loop>(disk.loop.partition(2), 0, 0);
  *node = loop->device();
  return loop;
}

class LoopOverTest : public FryzoTest, public ::testing::WithParamInterface<LoopOverCase> {};

// Such a loop counts as the volume: the lock is refused and the volume shows
// in use while the loop is used; once it is not, the lock holds the loop
// too; once it is gone, the volume locks as before.
TEST_P(LoopOverTest, CountsAsTheVolume) {
  PrivateMounts mounts;
  LoopDisk disk(dir);
  std::string node;
  std::unique_ptr<Loop> over = GetParam().make(disk, &node);
  std::unique_ptr<HostUse> use;
  if (GetParam().swap) use = std::make_unique<Swap>(node);
  else use = std::make_unique<MountWithAFileHeld>(node, dir.path() + "/mnt");
  start({GetParam().image_drive ? disk.image.path : disk.loop.device()});
  sbHandle first = open_volume(1), second = open_volume(2);

  EXPECT_EQ(sbLockVolume(second, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(volume_info(second, nullptr).flags, GetParam().swap ? 0u : SB_VOLUME_MOUNTED);
  OpenedFiles files = opened_files(second);
  for (const auto& entry : use->listed) EXPECT_THAT(files, ::testing::Contains(entry));
  // The loop's other bytes are not the volume's.
  EXPECT_TRUE(locks_soon(first));
  EXPECT_EQ(sbUnlockVolume(first), SB_OK);

  use.reset();
  ASSERT_TRUE(locks_soon(second));
  const int claim = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  EXPECT_LT(claim, 0) << node << " could be claimed while the volume is locked";
  if (claim >= 0) ::close(claim);
  ASSERT_EQ(sbUnlockVolume(second), SB_OK);

  over.reset();
  EXPECT_TRUE(locks_soon(second));
}

INSTANTIATE_TEST_SUITE_P(
    Host, LoopOverTest,
    ::testing::Values(
        LoopOverCase{"PartitionedLoopOverTheImageDrive", true, partitioned_loop_over_image, false},
        LoopOverCase{"PartitionedLoopOverALoopDrivesImage", false, partitioned_loop_over_image, false},
        LoopOverCase{"LoopOverThePartitionNode", false, loop_over_partition_node, false},
        LoopOverCase{"LoopOverThePartitionNodeAsSwap", false, loop_over_partition_node, true},
        LoopOverCase{"LoopOverTheDiskNodeAtThePartition", false,
                     [](const LoopDisk& disk, std::string* node) {
                       stvtest::Volume part = disk.image.volume(2);
                       auto loop = std::make_unique<Loop>(disk.loop.device(), part.offset, part.size);
                       *node = loop->device();
                       return loop;
                     },
                     false},
        LoopOverCase{"LoopWithASizeLimitPastThePartition", false,
                     [](const LoopDisk& disk, std::string* node) {
                       stvtest::Volume part = disk.image.volume(2);
                       auto loop = std::make_unique<Loop>(disk.image.path, part.offset, 2 * part.size);
                       *node = loop->device();
                       return loop;
                     },
                     false}),
    [](const ::testing::TestParamInfo<LoopOverCase>& info) { return info.param.name; });

// The loop devices whose backing file the kernel names `name`, with where
// they start in it.
std::vector<std::pair<std::string, uint64_t>> loops_named(const std::string& name) {
  std::vector<std::pair<std::string, uint64_t>> loops;
  for (const auto& e : std::filesystem::directory_iterator("/sys/block")) {
    std::string backing, offset;
    std::getline(std::ifstream(e.path() / "loop/backing_file"), backing);
    std::getline(std::ifstream(e.path() / "loop/offset"), offset);
    if (backing == name) loops.emplace_back(e.path().filename().string(), std::stoull(offset));
  }
  return loops;
}

// Another file at the drive file's path, in another mount namespace: a
// process there mounts a copy of the image over the image's path and mounts
// partition 2 of it through a loop device. The kernel names that loop's
// backing file as it names the drive's, but it is not the volume: the volume
// is not mounted, and it locks. Rows: the drive is the image, or a loop
// disk over it.
class ShadowedDrivePathTest : public FryzoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShadowedDrivePathTest, ALoopOverAnotherFileIsNotTheVolume) {
  LoopDisk disk(dir);
  const stvtest::Volume part = disk.image.volume(2);
  const std::string copy = dir.file("copy.img");
  std::filesystem::copy_file(disk.image.path, copy);
  NamespaceMount shadow(scratch_root(dir), dir.path() + "/mnt",
                        "mount --bind \"$1\" \"$2\" && mount -t ext2 -o loop,offset=\"$3\",sizelimit=\"$4\" \"$2\" \"$5\"",
                        {copy, disk.image.path, std::to_string(part.offset), std::to_string(part.size),
                         dir.path() + "/mnt"});
  // Named as the kernel names the loop disk's own file.
  const auto named = loops_named(disk.image.path);
  ASSERT_THAT(named, ::testing::Contains(::testing::Pair(std::filesystem::path(disk.loop.device()).filename().string(), 0u)));
  EXPECT_THAT(named, ::testing::Contains(::testing::Pair(::testing::_, part.offset)))
      << "no loop over the copy named as the image";
  start({GetParam() ? disk.image.path : disk.loop.device()});
  sbHandle second = open_volume(2);

  EXPECT_EQ(volume_info(second, nullptr).flags, 0u);
  EXPECT_TRUE(locks_soon(second));
}

INSTANTIATE_TEST_SUITE_P(Host, ShadowedDrivePathTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ImageDrive" : "LoopDiskDrive";
                         });

// A claim the kernel refuses for want of permission is not "in use": the
// answer says access is denied, and the volume locks for a caller allowed to
// open it.
TEST_F(FryzoTest, ClaimWithoutPermissionIsDeniedNotInUse) {
  LoopDisk disk(dir);
  start({disk.loop.device()});
  sbHandle first = open_volume(1);
  uint32_t denied = 0;
  // File access as another user, on a thread of its own (the file-system
  // user id is per thread): the device nodes are root's, mode 0600.
  std::thread([&] {
    ::setfsuid(65534);
    denied = sbLockVolume(first, SB_LOCK_EXCLUSIVE);
  }).join();
  EXPECT_EQ(denied, SB_ERROR_ACCESS_DENIED);
  EXPECT_TRUE(locks_soon(first));
}

// A loop device over a file on a tmpfs that only the mount namespace of a
// process left running has; the kernel names the file by its path there,
// and here that path passes `link` into `target`.
class NamespaceLoop {
 public:
  NamespaceLoop(const stvtest::TempDir& dir, uint64_t offset, uint64_t size, const std::string& target)
      : hidden_((std::filesystem::create_directories(dir.file("hidden")), dir.file("hidden"))),
        device_file_(dir.file("loop-device")),
        holder_({"unshare", "-m", "--propagation", "private", "sh", "-c",
                 kDropCopiedMounts + "mount -t tmpfs none \"$1\" && mkdir \"$1/sub\" && truncate -s \"$2\" \"$1/sub/disk.img\" && "
                 "losetup -f --show -o \"$3\" --sizelimit \"$4\" \"$1/sub/disk.img\" > \"$5.new\" && "
                 "mv \"$5.new\" \"$5\" && exec sleep infinity",
                 scratch_root(dir), hidden_, std::to_string(offset + size), std::to_string(offset), std::to_string(size), device_file_}) {
    if (!stvtest::wait_until([&] { return std::filesystem::exists(device_file_); }, std::chrono::seconds(10)))
      throw stvtest::FixtureError("no loop device over the namespace's file");
    std::getline(std::ifstream(device_file_) >> std::ws, device_);
    std::filesystem::create_directory_symlink(target, hidden_ + "/sub");
  }
  ~NamespaceLoop() { stvtest::run({"losetup", "-d", device_}); }

 private:
  std::string hidden_, device_file_, device_;
  Background holder_;
};

// A child process holding a file open; on go() it adds the file to an epoll
// set. On a FUSE share whose server is stopped, that waits in epoll_ctl for
// the server (FUSE asks it whether the file polls).
class EpollAdder {
 public:
  explicit EpollAdder(const std::string& file) {
    if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0) throw stvtest::FixtureError("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      int held = ::open(file.c_str(), O_RDONLY);
      int set = ::epoll_create1(0);
      char c = 'r';
      if (held < 0 || set < 0 || ::write(ready_[1], &c, 1) != 1 || ::read(go_[0], &c, 1) != 1) ::_exit(1);
      struct epoll_event event {};
      event.events = EPOLLIN;
      ::epoll_ctl(set, EPOLL_CTL_ADD, held, &event);
      ::pause();
      ::_exit(0);
    }
    char c = 0;
    if (pid_ < 0 || ::read(ready_[0], &c, 1) != 1) throw stvtest::FixtureError("the epoll child did not start");
  }
  ~EpollAdder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }
  EpollAdder(const EpollAdder&) = delete;
  EpollAdder& operator=(const EpollAdder&) = delete;
  // True once the child is in epoll_ctl.
  bool go() {
    if (::write(go_[1], "g", 1) != 1) return false;
    const std::string syscall_file = "/proc/" + std::to_string(pid_) + "/syscall";
    return stvtest::wait_until(
        [&] {
          std::ifstream in(syscall_file);
          std::string number;
          in >> number;
          return number == std::to_string(SYS_epoll_ctl);
        },
        std::chrono::seconds(5));
  }

 private:
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Volume calls on an idle partition while a FUSE server is stopped answer
// within seconds. Rows: a loop device at the partition's offset whose
// backing file's name leads, through a link, into the stopped share; a loop
// over an image on the share, with a partition where the disk has its
// partition; a process waiting in epoll_ctl on a file of the share.
enum class OnTheShare { LoopName, PartitionedLoop, Epoll };
struct StoppedServerCase {
  const char* name;
  OnTheShare what;
};
void PrintTo(const StoppedServerCase& c, std::ostream* os) { *os << c.name; }

class StoppedServerTest : public FryzoTest, public ::testing::WithParamInterface<StoppedServerCase> {};

TEST_P(StoppedServerTest, VolumeCallsAnswerWithinSeconds) {
  PrivateMounts mounts;
  LoopDisk disk(dir);
  stvtest::Volume part1 = disk.image.volume(1);
  // An image of partition 1 alone, as a disk of the same layout.
  const std::string small = dir.file("small.img");
  stvtest::make_disk(small, part1.offset + part1.size, {{.size = part1.size / 512}});
  std::string fat = stvtest::make_image(dir.file("fat.img"), 8 << 20);
  stvtest::make_fs({.image = fat},
                   {.kind = stvtest::FsKind::Fat16,
                    .files = {stvtest::File("HELD.TXT", "held"),
                              stvtest::File("DISK.IMG", stvtest::read_bytes(small, 0, part1.offset + part1.size))}});
  FuseShare share(fat, dir.path() + "/share");
  std::unique_ptr<NamespaceLoop> loop;
  std::unique_ptr<Loop> partitioned;
  std::unique_ptr<EpollAdder> epoll;
  switch (GetParam().what) {
    case OnTheShare::LoopName:
      loop = std::make_unique<NamespaceLoop>(dir, part1.offset, part1.size, share.folder());
      break;
    case OnTheShare::PartitionedLoop:
      partitioned = std::make_unique<Loop>(share.folder() + "/DISK.IMG", 0, 0);
      partitioned->add_partitions(1);
      break;
    case OnTheShare::Epoll:
      epoll = std::make_unique<EpollAdder>(share.folder() + "/HELD.TXT");
      break;
  }

  start({disk.loop.device()});
  sbHandle first = open_volume(1);
  FuseShare::Stopped stopped(share.server());
  // Every thread of the server stopped before the child asks it anything.
  auto server_stopped = [&] {
    const std::string tasks = "/proc/" + std::to_string(share.server()) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream in(task.path() / "stat");
      std::string line;
      std::getline(in, line);
      size_t close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
    }
    return true;
  };
  ASSERT_TRUE(stvtest::wait_until(server_stopped, std::chrono::seconds(5)));
  if (epoll) {
    ASSERT_TRUE(epoll->go()) << "the child did not reach epoll_ctl";
  }

  uint32_t flags = 1;
  ::testing::AssertionResult lock = ::testing::AssertionFailure() << "not asked";
  OpenedFiles files{{0, u"unread"}};
  // The bound takes in the few seconds a test beside this one may hold a
  // loop device of the case.
  ASSERT_TRUE(over_within(
      std::chrono::seconds(20),
      [&] {
        flags = volume_info(first, nullptr).flags;
        files = opened_files_settled(first);
        lock = locks_soon(first);
      },
      [&] { stopped.resume(); }))
      << "a volume call waited for the stopped server";
  EXPECT_EQ(flags, 0u);
  EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
  EXPECT_TRUE(lock);
}

INSTANTIATE_TEST_SUITE_P(Host, StoppedServerTest,
                         ::testing::Values(StoppedServerCase{"LoopNameThroughALink", OnTheShare::LoopName},
                                           StoppedServerCase{"PartitionedLoopOverAnImage", OnTheShare::PartitionedLoop},
                                           StoppedServerCase{"ProcessInEpollCtl", OnTheShare::Epoll}),
                         [](const ::testing::TestParamInfo<StoppedServerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace fryzo_test
