// The raw volume "\\.\X:" of an image drive: the partition's bytes, and the
// disk control codes answered from the library's settings and the table.
#include <cstdlib>
#include <cstring>

#include "library/endian.h"
#include "platform/win32/win32.h"
#include "tests/fryzo/fryzo_fixture.h"
#include "tests/support/windows_flavour.h"

namespace fryzo_test {
namespace {

// Opens a partition of a disk image as a Windows drive and checks the bytes and disk control
// answers it gives. SetUp builds the image and maps C: to the partition at sector 63 through an
// environment variable, which belongs to the whole process, so TearDown removes it. Tests that
// need drive or volume settings make them before start, then go through Open or Control.
class RawVolume : public FryzoTest {
 protected:
  void SetUp() override {
    FryzoTest::SetUp();
    // The first partition ends before sector 40063 (63 + 40000), so a gap of 37 sectors separates
    // it from the second at 40100.
    disk = stvtest::make_disk(dir.file("disk1.img"), 32 << 20,
                              {{.start = 63, .size = 40000, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}},
                               {.start = 40100, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}}});
    ::setenv("STAVEMARK_DRIVES", ("C=" + dir.file("stage") + ",fixed,image=" + disk.path + "@63").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("STAVEMARK_DRIVES");
    FryzoTest::TearDown();
  }
  HANDLE Open() {
    return CreateFileW(u"\\\\.\\C:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }
  // The control code's answer, or the last error as "error N".
  std::string Control(DWORD code, DWORD size = 256) {
    HANDLE h = Open();
    // The filler is not zero, so a byte that is counted in the answer but never written does not
    // pass for a zero field.
    std::string out(size, '\xCC');
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, code, nullptr, 0, out.data(), size, &got, nullptr);
    // Taken before CloseHandle, which may change the last error.
    DWORD error = GetLastError();
    CloseHandle(h);
    // A failed call can still return bytes; they follow the number and a space, as in "error 234 "
    // and then the raw data.
    if (!ok) return "error " + std::to_string(error) + (got ? " " + out.substr(0, got) : "");
    return out.substr(0, got);
  }

  stvtest::DiskImage disk;
  stvtest::WindowsFlavour flavour;  // the run's, unless a test picks one
};

TEST_F(RawVolume, ReadsThePartitionAndEndsWithIt) {
  start({disk.path});
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char sector[512];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, sector, sizeof sector, &got, nullptr));
  EXPECT_EQ(std::string(sector, got), stvtest::read_bytes(disk.path, 63 * 512, 512));
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_END), 40000u * 512);
  // Without a high part the distance is a signed 32-bit number, so this steps back one sector from
  // the end.
  EXPECT_EQ(SetFilePointer(h, -512, nullptr, FILE_CURRENT), 39999u * 512);
  ASSERT_TRUE(ReadFile(h, sector, sizeof sector, &got, nullptr));
  EXPECT_EQ(std::string(sector, got), stvtest::read_bytes(disk.path, (63 + 39999) * 512, 512));
  // Past the partition's end nothing more is read, though the image goes on.
  ASSERT_TRUE(ReadFile(h, sector, sizeof sector, &got, nullptr));
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

TEST_F(RawVolume, GeometryAndPlaceComeFromTheSettingsAndTheTable) {
  fryzo::set_drive(disk.path, {.heads = 16, .sectors_per_track = 32});
  start({disk.path});
  const std::string geometry = Control(IOCTL_DISK_GET_DRIVE_GEOMETRY);
  ASSERT_EQ(geometry.size(), 24u) << geometry;
  const auto* g = reinterpret_cast<const uint8_t*>(geometry.data());
  // 65536 sectors over 16 * 32 per cylinder gives 128 cylinders.
  EXPECT_EQ(le::get64(g), (32u << 20) / 512 / (16 * 32));
  EXPECT_EQ(le::get32(g + 8), 12u);  // fixed disk
  EXPECT_EQ(le::get32(g + 12), 16u);
  EXPECT_EQ(le::get32(g + 16), 32u);
  EXPECT_EQ(le::get32(g + 20), 512u);

  // 32 bytes hold exactly one extent: the count, padded to 8 bytes, then 24 bytes with disk
  // number, start and length.
  const std::string extents = Control(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 32);
  ASSERT_EQ(extents.size(), 32u) << extents;
  const auto* e = reinterpret_cast<const uint8_t*>(extents.data());
  EXPECT_EQ(le::get32(e), 1u);
  EXPECT_EQ(le::get32(e + 8), 0u);
  EXPECT_EQ(le::get64(e + 16), 63u * 512);
  EXPECT_EQ(le::get64(e + 24), 40000u * 512);

  const std::string info = Control(IOCTL_DISK_GET_PARTITION_INFO, 32);
  ASSERT_EQ(info.size(), 32u) << info;
  const auto* p = reinterpret_cast<const uint8_t*>(info.data());
  EXPECT_EQ(le::get64(p), 63u * 512);
  EXPECT_EQ(le::get64(p + 8), 40000u * 512);
  EXPECT_EQ(le::get32(p + 16), 63u);
  EXPECT_EQ(le::get32(p + 20), 1u);
  EXPECT_EQ(p[24], disk.partition(1).type);
}

TEST_F(RawVolume, SpannedVolumeTellsItsExtentCountWithMoreData) {
  fryzo::set_volume(disk.path, 63, {.extra_extents = {{disk.path, 40100, 1000}}});
  start({disk.path});
  const std::string small = Control(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 32);
  ASSERT_EQ(small.rfind("error 234 ", 0), 0u) << small;
  // The count lies after the ten characters of "error 234 ".
  EXPECT_EQ(le::get32(reinterpret_cast<const uint8_t*>(small.data()) + 10), 2u);
  // Two extents need 8 + 2 * 24 = 56 bytes; the second begins at byte 32.
  const std::string both = Control(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 56);
  ASSERT_EQ(both.size(), 56u) << both;
  EXPECT_EQ(le::get64(reinterpret_cast<const uint8_t*>(both.data()) + 32 + 8), 40100u * 512);
  EXPECT_EQ(le::get64(reinterpret_cast<const uint8_t*>(both.data()) + 32 + 16), 1000u * 512);
}

TEST_F(RawVolume, WithoutTheLibraryOrOnNt4ThereIsLessToTell) {
  EXPECT_EQ(Control(IOCTL_DISK_GET_DRIVE_GEOMETRY), "error 21");  // not started: not ready
  start({disk.path});
  flavour.use("nt4");
  EXPECT_EQ(Control(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 32), "error 1");
  EXPECT_EQ(Control(IOCTL_DISK_GET_PARTITION_INFO, 32).size(), 32u);
  // The geometry takes 24 bytes, so 16 are too few, and unlike the extents call no partial data
  // comes back.
  EXPECT_EQ(Control(IOCTL_DISK_GET_DRIVE_GEOMETRY, 16), "error 122");
}

}  // namespace
}  // namespace fryzo_test
