// The boot code of the rescue start under qemu: loader master boot record to
// the boot record and the boot manager's sector list (NT family), and to a
// copied FAT16 or FAT32 boot sector that finds the boot manager in the root
// directory (Windows 9x). The sectors are placed here as the installers place them.
#include <gtest/gtest.h>

#include <filesystem>

#include "bootloader/loader_mbr.h"
#include "bootloader/win9x_boot_sector.h"
#include "library/endian.h"
#include "tests/support/disk_image.h"

namespace {

std::string Slurp(const std::string& path) {
  return stvtest::read_bytes(path, 0, std::filesystem::file_size(path));
}

// Boots the image and answers what came out of the debug port.
std::string Boot(const stvtest::TempDir& dir, const std::string& img, const std::string& marker) {
  const std::string out = dir.file("screen.txt");
  stvtest::run_checked({"bash", STV_BOOT_SCREEN, img, out, marker});
  return Slurp(out + ".debug") + Slurp(out);
}

void StartSector(const std::string& img, uint32_t sector) {
  std::string mbr = stvtest::read_bytes(img, 0, 512);
  write_loader_block(reinterpret_cast<uint8_t*>(mbr.data()), sector, 0x80, false);
  stvtest::write_bytes(img, 0, mbr);
}

TEST(BootChain, BootRecordLoadsTheListedSectors) {
  stvtest::TempDir dir;
  const std::string img = dir.file("nt.img");
  stvtest::make_disk(img, 16 << 20, {{.start = 2048, .type = 0x07}});
  const std::string stub = Slurp(STV_LOADER_STUB);
  ASSERT_EQ(stub.size(), 1536u);
  // The boot manager's three sectors out of order on the disk.
  const uint32_t sectors[] = {9000, 5000, 20000};
  std::string list(512, '\0');
  for (int i = 0; i < 3; ++i) {
    stvtest::write_bytes(img, uint64_t{sectors[i]} * 512, stub.substr(512 * i, 512));
    le::put32(&list[4 * i], sectors[i]);
  }
  stvtest::write_bytes(img, 3000ull * 512, list);
  std::string record(512, '\0');
  patch_boot_record(reinterpret_cast<uint8_t*>(record.data()), {0x1234, 3000, 16, 63});
  stvtest::write_bytes(img, 4000ull * 512, record);
  StartSector(img, 4000);
  const std::string table = stvtest::sfdisk_dump(img);
  EXPECT_NE(Boot(dir, img, "KESTROW map=").find("KESTROW map=00001234 list=00000BB8 drive=80"),
            std::string::npos);
  EXPECT_EQ(stvtest::sfdisk_dump(img), table);
}

struct FatCase {
  const char* what;
  stvtest::FsKind kind;
  uint64_t bytes;
  int root_files;  // before the boot manager: a FAT32 root then spans clusters
};

void PrintTo(const FatCase& c, std::ostream* os) { *os << c.what; }

class FatBootChain : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatBootChain, CopiedBootSectorStartsTheBootManager) {
  const FatCase& c = GetParam();
  stvtest::TempDir dir;
  const std::string img = dir.file("fat.img");
  stvtest::Tree files;
  for (int i = 0; i < c.root_files; ++i) files.push_back(stvtest::File("F" + std::to_string(i) + ".TXT", "x"));
  files.push_back(stvtest::File("FILLER.BIN", std::string(5000, 'f')));
  files.push_back(stvtest::File("SVKBT.SYS", Slurp(STV_KESTROW_STUB)));
  files.push_back(stvtest::Folder("SVKBT"));
  stvtest::FsSpec fs{.kind = c.kind, .cluster_size = 512, .files = files};
  stvtest::DiskImage disk = stvtest::make_disk(img, c.bytes, {{.start = 63, .fs = fs}});
  const uint64_t start = disk.partition(1).start;

  std::string sector = stvtest::read_bytes(img, start * 512, 512);
  auto* bytes = reinterpret_cast<uint8_t*>(sector.data());
  ASSERT_TRUE(boot_sector_usable(bytes, static_cast<uint32_t>(disk.partition(1).size)));
  make_loader_boot_sector(bytes, static_cast<uint32_t>(start));
  stvtest::add_files(disk.volume(1), c.kind, {stvtest::File("SVKBT/BOOTSECT.SYS", sector)});
  const std::string where = disk.path + "@@" + std::to_string(start * 512);
  stvtest::RunResult fat = stvtest::run({"mshowfat", "-i", where, "::/SVKBT/BOOTSECT.SYS"},
                                        {.env = {{"MTOOLS_SKIP_CHECK", "1"}}});
  ASSERT_TRUE(fat.ok()) << fat.output();
  const uint32_t cluster = static_cast<uint32_t>(std::stoul(fat.out.substr(fat.out.find('<') + 1)));
  StartSector(img, static_cast<uint32_t>(cluster_position(bytes, static_cast<uint32_t>(start), cluster)));
  EXPECT_NE(Boot(dir, img, "KESTROW n=").find("KESTROW n="), std::string::npos);
  EXPECT_TRUE(stvtest::check_fs(disk.volume(1), c.kind).clean);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatBootChain,
                         ::testing::Values(FatCase{"fat16", stvtest::FsKind::Fat16, 16 << 20, 0},
                                           FatCase{"fat32", stvtest::FsKind::Fat32, 48 << 20, 40}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
