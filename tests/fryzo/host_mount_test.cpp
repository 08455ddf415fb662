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
#include "tests/fryzo/host_fixtures.h"
#include "tests/support/file_system.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"

namespace fryzo_test {
namespace {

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
  PrivateMounts mounts;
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
    EXPECT_EQ(opened_files_settled(second), (OpenedFiles{{static_cast<uint32_t>(::getpid()), utf16(mnt + "/held.txt")}}));
  }
  EXPECT_EQ(sbLockVolume(second, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(locks_soon(first));

  ASSERT_EQ(sbDismountVolume(second), SB_OK);
  EXPECT_EQ(volume_info(second, nullptr).flags, 0u);
  EXPECT_TRUE(locks_soon(second));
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
  PrivateMounts mounts;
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

  uint32_t first_flags = 0, second_flags = 0, second_lock = 0, number_found = 0, number = 0;
  ::testing::AssertionResult first_lock = ::testing::AssertionFailure() << "not asked";
  OpenedFiles first_files, second_files;
  // The bound takes in the few seconds a test beside this one may hold a
  // loop device of the case.
  ASSERT_TRUE(over_within(
      std::chrono::seconds(20),
      [&] {
        first_flags = volume_info(first, nullptr).flags;
        second_flags = volume_info(second, nullptr).flags;
        first_files = opened_files_settled(first);
        second_files = opened_files_settled(second);
        first_lock = locks_soon(first);
        second_lock = sbLockVolume(second, SB_LOCK_EXCLUSIVE);
        number_found = sbGetVolumeNumber(utf16(mnt + "/held.txt").c_str(), &number);
      },
      [&] { stopped.resume(); }))
      << "a volume call waited for the stopped server";

  EXPECT_EQ(first_flags, 0u);
  EXPECT_TRUE(first_files.empty()) << ::testing::PrintToString(first_files);
  EXPECT_TRUE(first_lock);
  // The held file is listed under its holder; a detached mount names it from its own root.
  EXPECT_EQ(second_files, (OpenedFiles{{static_cast<uint32_t>(holder.pid()), utf16(detached ? "/held.txt" : mnt + "/held.txt")}}));
  EXPECT_EQ(second_lock, SB_ERROR_SHARING_VIOLATION);
  // Detached, the mount is in no table (no other namespace has a copy of it:
  // the case's mounts are private); its open file alone holds the volume.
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
