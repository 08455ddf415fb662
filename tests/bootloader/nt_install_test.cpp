// The rescue start installed on the NT family: disk 1 an image with a FAT32
// partition that is drive C:, the rescue files in a host folder (another
// volume: copied into the map) or in the partition (mapped where they lie).
// The result is read back as the boot record and the boot manager would read
// it, from absolute sectors of the image, checked with fsck.fat and booted in
// qemu.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>

#include "bootloader/install_errors.h"
#include "bootloader/loader_map.h"
#include "bootloader/loader_mbr.h"
#include "bootloader/loader_templates.h"
#include "bootloader/nt_install.h"
#include "bootloader/rescue_boot.h"
#include "host/restart.h"
#include "library/endian.h"
#include "platform/fryzo/fryzo_control.h"
#include "platform/win32/fat_image.h"
#include "platform/win32/win32.h"
#include "tests/bootloader/map_reader.h"
#include "tests/bootloader/install_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace {

using stvtest::FsKind;

using installtest::Slurp;

// Bytes that differ from cluster to cluster, so a cluster out of place shows.
std::string Pattern(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

class NtInstall : public installtest::InstallTest {
 public:
  void SetUp() override {
    ASSERT_FALSE(is_win9x());
    kernel = Pattern(9000, 1);
    ramdisk = Pattern(5000, 2);
    // A file in the root first, so that the loader folder's clusters are not the
    // first ones. FAT32 needs 65525 clusters: a larger (sparse) disk for larger ones.
    const uint32_t cluster = ClusterBytes();
    MakeBootDisk(cluster == 512 ? 48 << 20 : (uint64_t{cluster} * 66000 + (4 << 20)),
                 stvtest::FsSpec{.kind = FsKind::Fat32, .cluster_size = cluster,
                                 .files = {stvtest::File("NTLDR", std::string(3000, 'n'))}},
                 kernel, ramdisk, Slurp(STV_LOADER_STUB));
    win32::ClearRecordedRestartCalls();
  }
  virtual uint32_t ClusterBytes() const { return 512; }

  // The NT variant alone, into C:\svkbt, for setups where the entry would
  // find no place at all (the engine offers no spanned volume, and no drive
  // has room for a 2 GiB file).
  uint32_t InstallIntoLoaderFolder() {
    if (!session) Open();
    CreateDirectoryW(u"C:\\svkbt", nullptr);
    record.work_directory += u"\\";
    record.loader_directory = u"C:\\svkbt\\";
    return install_nt_boot(record);
  }
  // Names in upper case: mtools' renames keep the case of the base name only.
  std::vector<std::string> Folder(const std::string& folder) {
    std::vector<std::string> names = stvtest::list_folder(disk.volume(1), FsKind::Fat32, folder);
    for (std::string& n : names)
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> LoaderFolder() { return Folder("SVKBT"); }
  maptest::SectorReader Reader() {
    return [path = disk.path](uint64_t sector, uint32_t count) {
      return stvtest::read_bytes(path, sector * 512, uint64_t{count} * 512);
    };
  }

  std::string kernel, ramdisk;
};

struct Placement {
  const char* what;
  bool in_partition;  // the rescue files lie in C:\WORK, else in a host folder
  uint32_t cluster = 512;  // bytes per cluster of the loader volume
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.what; }

class NtInstallFrom : public NtInstall, public ::testing::WithParamInterface<Placement> {
 public:
  uint32_t ClusterBytes() const override { return GetParam().cluster; }
};

TEST_P(NtInstallFrom, MapRebuildsEveryFileAndTheBootRecordStartsTheBootManager) {
  const bool in_partition = GetParam().in_partition;
  std::string folder = "SVKBT";
  if (in_partition) {
    stvtest::add_files(disk.volume(1), FsKind::Fat32,
                       {stvtest::File("WORK/KERNEL.DAT", kernel), stvtest::File("WORK/RAMDISK.DAT", ramdisk),
                        stvtest::File("WORK/KESTROW.SYS", Slurp(STV_LOADER_STUB))});
    record.work_directory = u"C:\\work";
    folder = "WORK";
  }
  ASSERT_EQ(Install(), 0u);
  EXPECT_EQ(record.loader_directory, in_partition ? u"C:\\work\\" : u"C:\\svkbt\\");

  // The boot disk: our code, a block naming the boot record, the table as it was.
  const std::string mbr = Mbr();
  const auto* m = reinterpret_cast<const uint8_t*>(mbr.data());
  EXPECT_EQ(std::memcmp(m, loader_code::kLoaderMbr, 426), 0);
  EXPECT_EQ(m[434], 0x80);
  EXPECT_EQ(le::get16(m + 438), 14);
  EXPECT_EQ(byte_sum8(m + 426, 14), 0);
  EXPECT_EQ(mbr.substr(440), mbr_before.substr(440));
  EXPECT_EQ(stvtest::sfdisk_dump(disk.path), table_before);

  // Only x.bin is added to the loader folder, and it is given back at the next start.
  const std::vector<std::string> names = Folder(folder);
  const std::vector<std::string> expected_names =
      in_partition ? std::vector<std::string>{"KERNEL.DAT", "KESTROW.SYS", "RAMDISK.DAT", "X.BIN"}
                   : std::vector<std::string>{"X.BIN"};
  EXPECT_EQ(names, expected_names);
  const std::string map = FatFile(folder + "/X.BIN");
  EXPECT_NE(map.find("KTN1"), std::string::npos);
  const std::string x_bin = "C:\\" + std::string(in_partition ? "work" : "svkbt") + "\\x.bin";
  const std::vector<std::string> calls = win32::RecordedRestartCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "MoveFileEx " + x_bin + "||5"), calls.end())
      << ::testing::PrintToString(calls);

  // 426 -> the boot record's fields -> the map.
  const std::string boot = Reader()(le::get32(m + 426), 1);
  EXPECT_EQ(boot.substr(510), "\x55\xAA");
  const uint32_t header = le::get32(&boot[208]), list = le::get32(&boot[212]);
  EXPECT_EQ(le::get16(&boot[216]), 255);
  EXPECT_EQ(le::get16(&boot[218]), 63);
  const maptest::ReadBack back = maptest::read_map(header, Reader());
  EXPECT_EQ(back.block, GetParam().cluster);
  ASSERT_GE(back.table.size(), 5u);
  EXPECT_EQ(back.table[0].name, "KESTROW DAT");
  EXPECT_EQ(back.table[0].first, 2u);
  EXPECT_EQ(back.table[1].name, "MBR     SYS");
  EXPECT_EQ(back.table[1].first, 3u);
  EXPECT_EQ(back.table[2].name, "KESTROW CFG");
  EXPECT_EQ(back.table[2].first, 4u);
  EXPECT_EQ(back.file("MBR     SYS"), mbr_before);
  const std::string cfg = back.file("KESTROW CFG");
  // The last lines: "INITRD <ramdisk> /S" and "KERNEL <kernel> quiet".
  const size_t initrd = cfg.rfind("\nINITRD "), kernel_line = cfg.rfind("\nKERNEL ");
  ASSERT_TRUE(initrd != std::string::npos && kernel_line > initrd) << cfg;
  const std::string ramdisk_name = cfg.substr(initrd + 8, cfg.find(' ', initrd + 8) - initrd - 8);
  const std::string kernel_name = cfg.substr(kernel_line + 8, cfg.find(' ', kernel_line + 8) - kernel_line - 8);
  EXPECT_EQ(cfg.substr(initrd), "\nINITRD " + ramdisk_name + " /S\nKERNEL " + kernel_name + " quiet\n");
  EXPECT_EQ(cfg.rfind("[BOOTMGR]\nAUTOMATIC ON\nQUIET ON\n[1]\nWRITEMBR mbr.sys\nVGA VESA\nMBRCRCS ON\n", 0), 0u) << cfg;
  EXPECT_EQ(back.file(file_table_name(kernel_name)), kernel);
  EXPECT_EQ(back.file(file_table_name(ramdisk_name)), ramdisk);
  EXPECT_EQ(maptest::read_loader(list, Reader()).substr(0, 1536), Slurp(STV_LOADER_STUB));

  win32::FatImage fat;
  ASSERT_TRUE(fat.Open(disk.path, 63 * 512));
  win32::FatEntry e;
  ASSERT_TRUE(fat.Find({u"work", u"kernel.dat"}, &e) || !in_partition);
  if (in_partition) {
    // Mapped where it lies: the kernel's virtual clusters are its own.
    const std::vector<uint32_t> chain = fat.Chain(e.firstCluster);
    for (const maptest::TableEntry& t : back.table) {
      if (t.name != file_table_name(kernel_name)) continue;
      for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(back.sequence.at(t.first - 2 + i), chain[i] - 2) << i;
    }
  }
  stvtest::CheckResult check = stvtest::check_fs(disk.volume(1), FsKind::Fat32);
  EXPECT_TRUE(check.clean) << check.output;

  session.reset();
  const std::string screen = dir.file("screen.txt");
  stvtest::run_checked({"bash", STV_BOOT_SCREEN, disk.path, screen, "KESTROW map="});
  char expected[64];
  std::snprintf(expected, sizeof expected, "KESTROW map=%08X list=%08X drive=80", header, list);
  EXPECT_NE(Slurp(screen + ".debug").find(expected), std::string::npos) << Slurp(screen + ".debug");
}

INSTANTIATE_TEST_SUITE_P(Sources, NtInstallFrom,
                         ::testing::Values(Placement{"another_volume", false}, Placement{"same_volume", true},
                                           Placement{"another_volume_4k_clusters", false, 4096},
                                           Placement{"same_volume_4k_clusters", true, 4096}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(NtInstall, InstallingTwiceKeepsTheForeignBlockBytes) {
  ASSERT_EQ(Install(), 0u);
  const std::string mbr = PlantForeignBlockBytes();
  const auto* m = reinterpret_cast<const uint8_t*>(mbr.data());
  ASSERT_EQ(Install(), 0u);
  const std::string again = Mbr();
  EXPECT_EQ(le::get32(reinterpret_cast<const uint8_t*>(again.data()) + 430), 0x01020304u);
  EXPECT_EQ(byte_sum8(reinterpret_cast<const uint8_t*>(again.data()) + 426, 14), 0);
  EXPECT_NE(le::get32(reinterpret_cast<const uint8_t*>(again.data()) + 426), le::get32(m + 426));
  EXPECT_EQ(LoaderFolder(), std::vector<std::string>{"X.BIN"});
}

// Each refusal leaves sector 0 as it was and no temporary map file.
struct Refusal {
  const char* what;
  uint32_t code;
  std::function<void(NtInstall&)> arrange;
  bool variant_only = false;  // InstallIntoLoaderFolder
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class NtRefuses : public NtInstall, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NtRefuses, LeavingTheBootDiskAndNoTemporaryFile) {
  GetParam().arrange(*this);
  EXPECT_EQ(GetParam().variant_only ? InstallIntoLoaderFolder() : Install(), GetParam().code);
  EXPECT_EQ(Mbr(), mbr_before);
  for (const std::string& name : LoaderFolder()) EXPECT_EQ(name.rfind("__", 0), std::string::npos) << name;
  stvtest::CheckResult check = stvtest::check_fs(disk.volume(1), FsKind::Fat32);
  EXPECT_TRUE(check.clean) << check.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NtRefuses,
    ::testing::Values(
        Refusal{"missing_kernel", 2, [](NtInstall& t) { std::filesystem::remove(t.dir.file("work/kernel.dat")); }},
        // An x.bin that cannot be deleted (a folder) makes the rename fail.
        Refusal{"rename_fails", 82,
                [](NtInstall& t) { stvtest::add_files(t.disk.volume(1), FsKind::Fat32, {stvtest::Folder("SVKBT/X.BIN")}); }},
        Refusal{"boot_manager_of_129_sectors", 13,
                [](NtInstall& t) { t.Put("kestrow.sys", std::string(129 * 512, 'b')); }},
        Refusal{"empty_boot_manager", 13, [](NtInstall& t) { t.Put("kestrow.sys", ""); }},
        Refusal{"64_sectors_a_track", 13,
                [](NtInstall& t) {
                  fryzo::set_drive(t.disk.path, {.sectors_per_track = 64, .bios_drive = 0x80});
                }},
        Refusal{"257_heads", 13,
                [](NtInstall& t) { fryzo::set_drive(t.disk.path, {.heads = 257, .bios_drive = 0x80}); }},
        Refusal{"spanned_volume", 234,
                [](NtInstall& t) {
                  fryzo::set_volume(t.disk.path, 63,
                                    {.letter = 'C', .extra_extents = {{t.disk.path, 90000, 2048}}});
                },
                true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(NtInstall, SourceOf2GiBIsRefusedBeforeItIsCopied) {
  // Sparse: nothing of it is written.
  stvtest::run_checked({"truncate", "-s", "2G", dir.file("work/ramdisk.dat")});
  testing::internal::CaptureStderr();
  EXPECT_EQ(InstallIntoLoaderFolder(), 13u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: overflow file system map!"), std::string::npos);
  EXPECT_EQ(Mbr(), mbr_before);
  EXPECT_EQ(LoaderFolder(), std::vector<std::string>{});
}

TEST(NtBootDir, MissingOrLongerThanThreeCharactersIsRefused) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegDeleteValueW(key, u"BootDir");
  EXPECT_THROW(get_boot_dir(), get_boot_dir_exception);
  const char16_t longer[] = u"C:\\x";
  ASSERT_EQ(RegSetValueExW(key, u"BootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(longer), sizeof longer),
            ERROR_SUCCESS);
  EXPECT_THROW(get_boot_dir(), get_boot_dir_exception);
  const char16_t root[] = u"D:\\";
  ASSERT_EQ(RegSetValueExW(key, u"BootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root), sizeof root),
            ERROR_SUCCESS);
  EXPECT_EQ(get_boot_dir(), u"D:\\");
  RegDeleteValueW(key, u"BootDir");
  EXPECT_EQ(get_boot_dir(), u"D:\\");  // kept once read
  RegCloseKey(key);
}

}  // namespace
