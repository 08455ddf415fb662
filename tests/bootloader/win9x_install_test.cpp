// The rescue start installed on Windows 9x: disk 1 an image with a FAT16
// partition that is drive C:, the rescue files in a host folder; the result
// checked byte by byte, with fsck.fat and by booting it in qemu.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "bootloader/loader_templates.h"
#include "bootloader/loader_mbr.h"
#include "bootloader/rescue_boot.h"
#include "bootloader/win9x_install.h"
#include "library/endian.h"
#include "platform/fryzo/fryzo_control.h"
#include "host/restart.h"
#include "platform/win32/fat_image.h"
#include "platform/win32/win32.h"
#include "tests/bootloader/install_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace {

using stvtest::FsKind;

using installtest::Slurp;

// Runs each test against a fresh FAT16 boot disk. Kernel, ramdisk and boot manager differ in
// content, so a mix-up between them shows in the comparisons.
class Win9xInstall : public installtest::InstallTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(is_win9x());
    MakeBootDisk(32 << 20,
                 stvtest::FsSpec{.kind = FsKind::Fat16, .label = "BOOT", .files = {stvtest::File("IO.SYS", "io")}},
                 std::string(5000, 'k'), std::string(3000, 'r'), Slurp(STV_KESTROW_STUB));
    // An earlier test may have left its lines here; without the removal they could satisfy the
    // checks on this file.
    std::filesystem::remove(Wininit());
  }
  std::string Wininit() { return std::string(std::getenv("STAVEMARK_HOME")) + "/WINDOWS/WININIT.INI"; }
};

TEST_F(Win9xInstall, PreparesTheBootDiskAndBootsTheBootManager) {
  ASSERT_EQ(Install(), 0u);
  EXPECT_EQ(record.loader_directory, u"C:\\svkbt\\");
  const std::string mbr = Mbr();
  const auto* m = reinterpret_cast<const uint8_t*>(mbr.data());
  EXPECT_EQ(std::memcmp(m, loader_code::kLoaderMbr, 426), 0);
  EXPECT_EQ(le::get32(m + 430), 0u);
  EXPECT_EQ(m[434], 0x80);
  EXPECT_EQ(le::get16(m + 438), 14);
  EXPECT_EQ(byte_sum8(m + 426, 14), 0);
  EXPECT_EQ(mbr.substr(440), mbr_before.substr(440));
  EXPECT_EQ(stvtest::sfdisk_dump(disk.path), table_before);

  EXPECT_EQ(FatFile("SVKBT/MBR.SYS"), mbr_before);
  EXPECT_EQ(FatFile("SVKBT/KERNEL.DAT"), std::string(5000, 'k'));
  EXPECT_EQ(FatFile("SVKBT.SYS"), Slurp(STV_KESTROW_STUB));
  const std::string partition = stvtest::read_bytes(disk.path, 63 * 512, 512);
  // Follows the sector number in the block at 426, as the boot code would, and must arrive at the
  // contents of BOOTSECT.SYS.
  const std::string copied = stvtest::read_bytes(disk.path, uint64_t{le::get32(m + 426)} * 512, 512);
  EXPECT_EQ(copied, FatFile("SVKBT/BOOTSECT.SYS"));
  // Bytes 11 to 61 are the FAT16 parameter block. They have to come from the partition's own boot
  // sector, since they describe that volume's layout; the code around them comes from elsewhere.
  EXPECT_EQ(copied.substr(11, 62 - 11), partition.substr(11, 62 - 11));
  EXPECT_EQ(le::get32(&copied[0x1C]), 63u);
  // The 11-byte directory form of SVKBT.SYS, the file checked in the root above. The FAT16
  // template has KESTROW SYS at this offset, so the name must have been replaced.
  EXPECT_EQ(copied.substr(440, 11), "SVKBT   SYS");

  EXPECT_EQ(FatFile("SVKBT/SVKBT.CFG"),
            "[BOOTMGR]\nAUTOMATIC ON\nQUIET ON\n[1]\nVGA VESA\nMBRCRCS ON\n"
            "INITRD C:\\SVKBT\\RAMDISK.DAT /S\nKERNEL C:\\SVKBT\\KERNEL.DAT quiet\n"
            "WRITEMBR C:\\SVKBT\\MBR.SYS\n");
  stvtest::CheckResult check = stvtest::check_fs(disk.volume(1), FsKind::Fat16);
  EXPECT_TRUE(check.clean) << check.output;
  const std::string wininit = Slurp(Wininit());
  // Windows 9x deletes a file listed as NUL= at the next start. The .SYS ending matters here: the
  // DIRNUL line also contains NUL=C:\SVKBT, but cannot match this search.
  EXPECT_NE(wininit.find("NUL=C:\\SVKBT.SYS"), std::string::npos) << wininit;
  EXPECT_NE(wininit.find("DIRNUL=C:\\SVKBT"), std::string::npos) << wininit;

  session.reset();
  const std::string screen = dir.file("screen.txt");
  stvtest::run_checked({"bash", STV_BOOT_SCREEN, disk.path, screen, "KESTROW n="});
  EXPECT_NE(Slurp(screen + ".debug").find("KESTROW n="), std::string::npos) << Slurp(screen);
}

// Unlike the NT install, which carries the planted value at 430 over to the new block, a second
// install here sets it back to zero, and the block must still sum to zero.
TEST_F(Win9xInstall, InstallingTwiceClearsTheForeignBlockBytes) {
  ASSERT_EQ(Install(), 0u);
  PlantForeignBlockBytes();
  ASSERT_EQ(Install(), 0u);
  const std::string again = Mbr();
  EXPECT_EQ(le::get32(reinterpret_cast<const uint8_t*>(again.data()) + 430), 0u);
  EXPECT_EQ(byte_sum8(reinterpret_cast<const uint8_t*>(again.data()) + 426, 14), 0);
}

TEST_F(Win9xInstall, MissingKernelLeavesTheBootDiskAlone) {
  std::filesystem::remove(dir.file("work/kernel.dat"));
  EXPECT_EQ(Install(), 2u);
  EXPECT_EQ(Mbr(), mbr_before);
}

// With no BIOS drive number on the disk the install has to stop early: the root listing proves
// that neither the loader folder nor SVKBT.SYS was created.
TEST_F(Win9xInstall, NoBiosDiskWithRoomGives3AndMakesNothing) {
  fryzo::set_drive(disk.path, {.bios_drive = 0});
  EXPECT_EQ(Install(), 3u);
  EXPECT_EQ(Mbr(), mbr_before);
  EXPECT_EQ(stvtest::list_folder(disk.volume(1), FsKind::Fat16, ""), std::vector<std::string>{"IO.SYS"});
}

TEST_F(Win9xInstall, DamagedParameterBlockIsRefusedBeforeAnythingIsWritten) {
  // In a FAT parameter block 0x0D holds the sectors per cluster and 0x10 the number of FATs; a
  // zero in either makes the layout impossible to work out.
  for (auto [offset, what] : {std::pair{0x0D, "no sectors per cluster"}, std::pair{0x10, "no FAT"}}) {
    SCOPED_TRACE(what);
    std::string boot = stvtest::read_bytes(disk.path, 63 * 512, 512);
    const std::string good = boot;
    boot[offset] = 0;
    stvtest::write_bytes(disk.path, 63 * 512, boot);
    Open();
    // The install step is called directly, so both folders are set by hand, each with its closing
    // backslash.
    record.work_directory += u"\\";
    record.loader_directory = u"C:\\svkbt\\";
    EXPECT_EQ(install_9x_boot(record), 13u);
    EXPECT_EQ(Mbr(), mbr_before);
    session.reset();
    // The good sector goes back before the folder is listed, because the listing needs a readable
    // parameter block.
    stvtest::write_bytes(disk.path, 63 * 512, good);
    EXPECT_EQ(stvtest::list_folder(disk.volume(1), FsKind::Fat16, ""), std::vector<std::string>{"IO.SYS"});
    // The record outlives the pass, so the added backslash is taken off again; otherwise the
    // second pass would end in two.
    record.work_directory.pop_back();
  }
}

TEST_F(Win9xInstall, NonAsciiNamesGetTheirShortNamesInTheConfiguration) {
  // The same name in two encodings: C3 A9 is the UTF-8 form of U+00E9, used for the host file,
  // while the record holds UTF-16.
  Put("k\xC3\xA9rnel.dat", std::string(700, 'K'));
  record.kernel_name = u"k\u00e9rnel.dat";
  ASSERT_EQ(Install(), 0u);
  const std::string cfg = FatFile("SVKBT/SVKBT.CFG");
  const size_t at = cfg.find("KERNEL C:\\SVKBT\\");
  ASSERT_NE(at, std::string::npos) << cfg;
  // The searched text is 16 characters long, so the name starts at at + 16. Looking for a space
  // from at + 7 skips the one after KERNEL and finds the one that ends the path.
  const std::string short_name = cfg.substr(at + 16, cfg.find(' ', at + 7) - at - 16);
  // The 8.3 name in the OEM code page names the copied kernel in the partition.
  win32::FatImage fat;
  ASSERT_TRUE(fat.Open(disk.path, 63 * 512));
  win32::FatEntry e;
  ASSERT_TRUE(fat.Find({u"svkbt", u"k\u00e9rnel.dat"}, &e));
  EXPECT_EQ(e.shortName, short_name);
  // 700 bytes is the size of the file added here; the fixture's own kernel has 5000, so copying
  // the wrong one would fail.
  EXPECT_EQ(e.size, 700u);
}

}  // namespace
