// fryzo stand-in over real block devices: loop devices as drives and as
// mounted partitions, seen through /proc/self/mountinfo.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/fryzo/fryzo_fixture.h"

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

  std::u16string host16;
  for (char c : mnt + "/some/file") host16 += static_cast<char16_t>(c);
  uint32_t number = 0;
  ASSERT_EQ(sbGetVolumeNumber(host16.c_str(), &number), SB_OK);
  EXPECT_EQ(number, volume_info(second, nullptr).volumeNumber);

  {
    // A file held open on the mount is listed under this process.
    std::ofstream held(mnt + "/held.txt");
    uint32_t size = 0;
    ASSERT_EQ(sbGetVolumeOpenedFiles(second, &size, nullptr), SB_OK);
    std::vector<uint8_t> block(size);
    ASSERT_EQ(sbGetVolumeOpenedFiles(second, &size, block.data()), SB_OK);
    ASSERT_GE(size, 8u);
    EXPECT_EQ(block[0], 1);
    uint32_t pid = block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24;
    EXPECT_EQ(pid, static_cast<uint32_t>(::getpid()));
    std::u16string name;
    for (size_t i = 8; i + 1 < size && (block[i] | block[i + 1]); i += 2) name += static_cast<char16_t>(block[i] | block[i + 1] << 8);
    std::string expected = mnt + "/held.txt";
    EXPECT_EQ(name, std::u16string(expected.begin(), expected.end()));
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

}  // namespace
}  // namespace fryzo_test
