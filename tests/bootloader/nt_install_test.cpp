// The NT-family installation where the stand-in cannot give a file's
// clusters (no NtFsControlFile): it stops with the missing entry's code,
// leaves the boot disk as it was and no temporary map file behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "bootloader/rescue_boot.h"
#include "host/restart.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace {

using stvtest::FsKind;

TEST(NtInstall, WithoutClusterQueriesNothingIsWritten) {
  ASSERT_FALSE(is_win9x());
  stvtest::TempDir dir;
  fryzo::reset_settings();
  stvtest::DiskImage disk = stvtest::make_disk(
      dir.file("disk1.img"), 48 << 20,
      {{.start = 63, .fs = stvtest::FsSpec{.kind = FsKind::Fat32, .cluster_size = 512,
                                           .files = {stvtest::File("NTLDR", "nt")}}}});
  fryzo::set_drive(disk.path, {.bios_drive = 0x80});
  fryzo::set_volume(disk.path, 63, {.letter = 'C'});
  setenv("STAVEMARK_DRIVES", ("C=" + dir.file("stage") + ",fixed,image=" + disk.path + "@63").c_str(), 1);
  std::filesystem::create_directories(dir.file("work"));
  for (const char* name : {"kernel.dat", "ramdisk.dat", "kestrow.sys"})
    stvtest::run_checked({"truncate", "-s", "3000", dir.file(std::string("work/") + name)});
  const std::string mbr = stvtest::read_bytes(disk.path, 0, 512);
  {
    sessiontest::Session session({disk.path});
    rescue_boot_installer record;
    const std::string work = dir.file("work");
    record.work_directory = u"Z:" + std::u16string(work.begin(), work.end());
    record.kernel_name = u"kernel.dat";
    record.ramdisk_name = u"ramdisk.dat";
    EXPECT_EQ(install_rescue_boot(record), 1u);  // func_exception: NtFsControlFile
    EXPECT_EQ(record.loader_directory, u"C:\\svkbt\\");
  }
  EXPECT_EQ(stvtest::read_bytes(disk.path, 0, 512), mbr);
  EXPECT_EQ(stvtest::list_folder(disk.volume(1), FsKind::Fat32, "SVKBT"), std::vector<std::string>{});
  stvtest::CheckResult check = stvtest::check_fs(disk.volume(1), FsKind::Fat32);
  EXPECT_TRUE(check.clean) << check.output;
  unsetenv("STAVEMARK_DRIVES");
  fryzo::reset_settings();
}

}  // namespace
