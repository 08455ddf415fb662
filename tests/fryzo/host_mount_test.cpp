// fryzo stand-in over real block devices: loop devices as drives and as
// mounted partitions, seen through /proc/self/mountinfo.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/stvattach/state/mounts.h"
#include "tests/fryzo/fryzo_fixture.h"
#include "tests/support/file_system.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"

extern char** environ;

namespace fryzo_test {
namespace {

// A loop device over part of a file, detached (and unmounted) at the end.
class Loop {
 public:
  Loop(const std::string& file, uint64_t offset, uint64_t size) {
    std::vector<std::string> argv = {"losetup", "-f", "--show", file};
    if (offset || size) argv.insert(argv.begin() + 1, {"-o", std::to_string(offset), "--sizelimit", std::to_string(size)});
    device_ = stvtest::run_checked(argv).out;
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
  }
  ~Loop() {
    if (!mount_point_.empty()) stvtest::run({"umount", mount_point_});
    stvtest::run({"losetup", "-d", device_});
  }
  const std::string& device() const { return device_; }
  void mount(const std::string& folder) {
    std::filesystem::create_directories(folder);
    stvtest::run_checked({"mount", device_, folder});
    mount_point_ = folder;
  }

 private:
  std::string device_, mount_point_;
};

// A program left running on its own, ended and reaped at the end. Given
// `input`, it starts with that file open as its standard input, and so holds
// the file open for as long as it runs.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv, const std::string& input = "") {
    const std::string program = stvtest::find_tool(argv[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
      throw stvtest::FixtureError("cannot start " + stvtest::command_line(argv) + ": " + std::strerror(spawned));
  }
  ~Background() {
    ::kill(pid_, SIGCONT);  // a stopped one ends too
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A FUSE file system whose server can be stopped, as a share whose server no
// longer answers: fusefat over a FAT image. The kernel keeps no name or
// attribute of it (timeouts of 0), so any look-up of one of its files waits
// for the server. Unmounted (lazily) at the end.
class FuseShare {
 public:
  FuseShare(const std::string& image, const std::string& folder)
      : folder_((std::filesystem::create_directories(folder), folder)),
        server_({"fusefat", "-f", "-o", "rw+,entry_timeout=0,negative_timeout=0,attr_timeout=0", image, folder}) {
    if (!stvtest::wait_until([&] { return mounted(); }, std::chrono::seconds(10)))
      throw stvtest::FixtureError("fusefat did not mount " + image + " on " + folder);
  }
  ~FuseShare() {
    ::kill(server_.pid(), SIGCONT);
    ::umount2(folder_.c_str(), MNT_DETACH);
  }
  const std::string& folder() const { return folder_; }

  // The server stopped while this lives. Declare it after everything that
  // uses the share, so that it goes on again before they are taken down.
  class Stopped {
   public:
    explicit Stopped(pid_t server) : server_(server) { ::kill(server_, SIGSTOP); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume() { ::kill(server_, SIGCONT); }

   private:
    pid_t server_;
  };
  pid_t server() const { return server_.pid(); }

 private:
  bool mounted() const {
    for (const stvattach::MountEntry& m : stvattach::mount_table())
      if (m.point == folder_ && m.type == "fuse.fusefat") return true;
    return false;
  }

  std::string folder_;
  Background server_;
};

// Runs `calls` on a thread of their own; true when they are over within
// `bound`. Past it, `release` ends what they wait on and they are waited
// for: a hang fails the test instead of holding it for good.
bool over_within(std::chrono::seconds bound, const std::function<void()>& calls, const std::function<void()>& release) {
  std::future<void> done = std::async(std::launch::async, calls);
  if (done.wait_for(bound) == std::future_status::ready) {
    done.get();
    return true;
  }
  release();
  done.get();
  return false;
}

// The files a volume's opened-files call lists, as (process, name) pairs.
using OpenedFiles = std::vector<std::pair<uint32_t, std::u16string>>;
OpenedFiles opened_files(sbHandle volume) {
  uint32_t size = 0;
  EXPECT_EQ(sbGetVolumeOpenedFiles(volume, &size, nullptr), SB_OK);
  if (size == 0) return {};
  std::vector<uint8_t> block(size);
  EXPECT_EQ(sbGetVolumeOpenedFiles(volume, &size, block.data()), SB_OK);
  auto u16 = [&](size_t at) { return at + 1 < size ? static_cast<char16_t>(block[at] | block[at + 1] << 8) : u'\0'; };
  auto u32 = [&](size_t at) { return at + 3 < size ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : 0u; };
  OpenedFiles files;
  size_t at = 4;
  for (uint32_t entry = 0, count = u32(0); entry < count && at + 4 <= size; ++entry) {
    uint32_t pid = u32(at);
    at += 4;
    // Names end with a 0, the list of one process with an empty name.
    while (u16(at)) {
      std::u16string name;
      for (; u16(at); at += 2) name += u16(at);
      files.emplace_back(pid, name);
      at += 2;
    }
    at += 2;
  }
  return files;
}

std::u16string utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST_F(FryzoTest, LoopDeviceIsADriveInATestRun) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 4 << 20, {{.size = 2048}, {.size = 2048}});
  stvtest::write_bytes(path, 5 * 512, std::string(512, 'L'));
  Loop loop(path, 0, 0);
  start({loop.device()});
  ASSERT_EQ(drive_count(), 1u);
  std::vector<char> buf(512);
  ASSERT_EQ(sbReadDrive(open_drive(1), 5, 0, 1, buf.data()), SB_OK);
  EXPECT_EQ(std::string(buf.data(), 512), std::string(512, 'L'));
  EXPECT_EQ(volume_count(), 2u);
}

TEST_F(FryzoTest, LoopOverAnotherDeviceIsRefusedInATestRun) {
  std::string path = stvtest::make_image(dir.file("disk.img"), 1 << 20);
  Loop inner(path, 0, 0);
  Loop outer(inner.device(), 0, 0);  // stands for a loop over a real disk
  start({outer.device(), inner.device()});
  ASSERT_EQ(drive_count(), 1u);
  SbDriveInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(sbGetDriveInfo(open_drive(1), &info), SB_OK);
  EXPECT_EQ(std::u16string(info.deviceName), std::u16string(inner.device().begin(), inner.device().end()));
}

TEST_F(FryzoTest, MountedPartitionIsInUseUntilDismounted) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(
      path, 8 << 20, {{.size = 2048}, {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}}});
  stvtest::Volume part = disk.volume(2);
  Loop loop(path, part.offset, part.size);
  std::string mnt = dir.path() + "/mnt";
  loop.mount(mnt);
  start({path});
  sbHandle first = open_volume(1), second = open_volume(2);
  EXPECT_EQ(volume_info(first, nullptr).flags, 0u);
  EXPECT_EQ(volume_info(second, nullptr).flags, SB_VOLUME_MOUNTED);

  uint32_t number = 0;
  ASSERT_EQ(sbGetVolumeNumber(utf16(mnt + "/some/file").c_str(), &number), SB_OK);
  EXPECT_EQ(number, volume_info(second, nullptr).volumeNumber);

  {
    // A file held open on the mount is listed under this process.
    std::ofstream held(mnt + "/held.txt");
    EXPECT_EQ(opened_files(second), (OpenedFiles{{static_cast<uint32_t>(::getpid()), utf16(mnt + "/held.txt")}}));
  }
  EXPECT_EQ(sbLockVolume(second, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(sbLockVolume(first, SB_LOCK_EXCLUSIVE), SB_OK);

  ASSERT_EQ(sbDismountVolume(second), SB_OK);
  EXPECT_EQ(volume_info(second, nullptr).flags, 0u);
  EXPECT_EQ(sbLockVolume(second, SB_LOCK_EXCLUSIVE), SB_OK);
  // The file written through the mount is on the partition.
  EXPECT_EQ(stvtest::list_folder(part, stvtest::FsKind::Ext2, "/"),
            (std::vector<std::string>{"held.txt", "lost+found"}));
}

// Another file system whose server no longer answers: the in-use and
// opened-files calls answer all the same, and still find the files held on
// the volume. With `detached`, both mounts are gone from the table (a lazy
// unmount) while their files stay open.
struct StoppedShareCase {
  const char* name;
  bool detached;
};
void PrintTo(const StoppedShareCase& c, std::ostream* os) { *os << c.name; }

class StoppedShareTest : public FryzoTest, public ::testing::WithParamInterface<StoppedShareCase> {};

TEST_P(StoppedShareTest, VolumeCallsDoNotWaitForIt) {
  const bool detached = GetParam().detached;
  // The disk: partition 1 behind a loop device and not mounted, partition 2
  // mounted with a file held open by another process.
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(
      path, 8 << 20, {{.size = 2048}, {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}}});
  stvtest::Volume part1 = disk.volume(1), part2 = disk.volume(2);
  Loop idle(path, part1.offset, part1.size);
  Loop loop(path, part2.offset, part2.size);
  const std::string mnt = dir.path() + "/mnt";
  loop.mount(mnt);
  std::ofstream(mnt + "/held.txt") << "held";
  Background holder({"sleep", "infinity"}, mnt + "/held.txt");

  // The share: a file held open on it, and a loop device over another at
  // partition 1's place, as over a partition of an image of the same layout.
  std::string fat = stvtest::make_image(dir.file("fat.img"), 8 << 20);
  stvtest::make_fs({.image = fat},
                   {.kind = stvtest::FsKind::Fat16,
                    .files = {stvtest::File("HELD.TXT", "held"),
                              stvtest::File("DISK.IMG", std::string(part1.offset + part1.size, '\0'))}});
  FuseShare share(fat, dir.path() + "/share");
  Background share_holder({"sleep", "infinity"}, share.folder() + "/HELD.TXT");
  Loop share_loop(share.folder() + "/DISK.IMG", part1.offset, part1.size);

  start({path});
  sbHandle first = open_volume(1), second = open_volume(2);
  FuseShare::Stopped stopped(share.server());
  if (detached) {
    ASSERT_EQ(::umount2(mnt.c_str(), MNT_DETACH), 0);
    ASSERT_EQ(::umount2(share.folder().c_str(), MNT_DETACH), 0);
  }

  uint32_t first_flags = 0, second_flags = 0, first_lock = 0, second_lock = 0, number_found = 0, number = 0;
  OpenedFiles first_files, second_files;
  ASSERT_TRUE(over_within(
      std::chrono::seconds(10),
      [&] {
        first_flags = volume_info(first, nullptr).flags;
        second_flags = volume_info(second, nullptr).flags;
        first_files = opened_files(first);
        second_files = opened_files(second);
        first_lock = sbLockVolume(first, SB_LOCK_EXCLUSIVE);
        second_lock = sbLockVolume(second, SB_LOCK_EXCLUSIVE);
        number_found = sbGetVolumeNumber(utf16(mnt + "/held.txt").c_str(), &number);
      },
      [&] { stopped.resume(); }))
      << "a volume call waited for the stopped server";

  EXPECT_EQ(first_flags, 0u);
  EXPECT_TRUE(first_files.empty());
  EXPECT_EQ(first_lock, SB_OK);
  // The held file is listed under its holder; a detached mount names it from its own root.
  EXPECT_EQ(second_files, (OpenedFiles{{static_cast<uint32_t>(holder.pid()), utf16(detached ? "/held.txt" : mnt + "/held.txt")}}));
  EXPECT_EQ(second_lock, SB_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(second_flags, detached ? 0u : SB_VOLUME_MOUNTED);
  if (detached) {
    EXPECT_EQ(number_found, SB_ERROR_NOT_FOUND);
  } else {
    EXPECT_EQ(number_found, SB_OK);
    EXPECT_EQ(number, volume_info(second, nullptr).volumeNumber);
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, StoppedShareTest,
                         ::testing::Values(StoppedShareCase{"Mounted", false}, StoppedShareCase{"Detached", true}),
                         [](const ::testing::TestParamInfo<StoppedShareCase>& info) { return info.param.name; });

}  // namespace
}  // namespace fryzo_test
