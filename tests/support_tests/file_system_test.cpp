// File systems made, filled, read back and checked through the fixture library.
#include <gtest/gtest.h>

#include "tests/support/disk_image.h"

namespace stvtest {
namespace {

// Makes file systems in image files, either through make_disk, which lays out partitions and fills
// them in one call, or through make_fs on a Volume that is a bare image. The contents are then
// read back with read_file and list_folder, and check_fs gives the verdict of a checker. One
// parameterised test takes the different kinds through the same steps at an offset within a disk.
// The remaining tests cover damage, replaced files and requests that must throw FixtureError.
TEST(FileSystemTest, OneCallMakesFat16AndExt3WithFiles) {
  TempDir dir;
  std::string binary(70000, '\0');
  // The pattern of i * 7 repeats every 256 bytes; i / 251 shifts it, so that blocks differ and a
  // misplaced one shows. Byte 0 is 0, while byte 256 is 1792 + 1, cut to 1.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + i / 251);
  DiskImage disk = make_disk(dir.file("disk.img"), 16 << 20,
                             {{.size = 12288,
                               .bootable = true,
                               .fs = FsSpec{.kind = FsKind::Fat16,
                                            .label = "DOSDATA",
                                            .files = {File("README.TXT", "hello fat\n"),
                                                      File("DOCS/BIG.BIN", binary), Folder("EMPTY")}}},
                              {.fs = FsSpec{.kind = FsKind::Ext3,
                                            .files = {File("etc/motd", "hello ext3\n"), File("big.bin", binary)}}}});
  ASSERT_EQ(disk.partitions.size(), 2u);
  // No type was given, so it follows from the file system: 0x04 is FAT16 below 32 MiB, and 12288
  // sectors are 6 MiB.
  EXPECT_EQ(disk.partition(1).type, 0x04);
  EXPECT_EQ(disk.partition(2).type, 0x83);

  EXPECT_EQ(read_file(disk.volume(1), FsKind::Fat16, "README.TXT"), "hello fat\n");
  EXPECT_EQ(read_file(disk.volume(1), FsKind::Fat16, "DOCS/BIG.BIN"), binary);
  // DOCS was never asked for as a folder; it comes from the path of BIG.BIN.
  EXPECT_EQ(list_folder(disk.volume(1), FsKind::Fat16, ""), (std::vector<std::string>{"DOCS", "EMPTY", "README.TXT"}));
  EXPECT_EQ(read_file(disk.volume(2), FsKind::Ext3, "etc/motd"), "hello ext3\n");
  EXPECT_EQ(read_file(disk.volume(2), FsKind::Ext3, "big.bin"), binary);
  EXPECT_EQ(list_folder(disk.volume(2), FsKind::Ext3, "/"),
            (std::vector<std::string>{"big.bin", "etc", "lost+found"}));

  for (auto [n, kind] : {std::pair{1, FsKind::Fat16}, std::pair{2, FsKind::Ext3}}) {
    CheckResult c = check_fs(disk.volume(n), kind);
    EXPECT_TRUE(c.clean) << fs_name(kind) << ":\n" << c.output;
  }
  // The boot sector knows where its partition starts.
  EXPECT_EQ(read_bytes(disk.path, disk.volume(1).offset + 28, 4), std::string("\x00\x08\x00\x00", 4));
}

TEST(FileSystemTest, Ext3IsMadeAsTheSystemExpectsIt) {
  TempDir dir;
  Volume v{make_image(dir.file("ext3.img"), 4 << 20)};
  make_fs(v, {.kind = FsKind::Ext3});
  RunResult r = run_checked({"dumpe2fs", "-h", v.image});
  // The newline closes the pattern, so one more feature at the end of the list fails the test too.
  EXPECT_NE(r.out.find("Filesystem features:      has_journal filetype sparse_super large_file\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Inode size:\t          128"), std::string::npos) << r.out;
}

struct KindCase {
  FsKind kind;
  uint64_t sectors;  // partition size
  // Its kind is left unset in the table below; the test fills it in from the field above.
  FsSpec spec;
};

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// Each kind, made on the second partition of a disk (so at an offset), passes
// its checker; a file put on it (where the tools can) reads back.
TEST_P(EveryKind, PassesItsChecker) {
  const KindCase& c = GetParam();
  TempDir dir;
  FsSpec spec = c.spec;
  spec.kind = c.kind;
  // The extra 4096 sectors are the 2048 before the first partition and the 2048 it takes up, which
  // leaves c.sectors for the second.
  DiskImage disk = make_disk(dir.file("disk.img"), (c.sectors + 4096) * 512,
                             {{.size = 2048}, {.size = c.sectors, .fs = spec}});
  CheckResult check = check_fs(disk.volume(2), c.kind);
  EXPECT_TRUE(check.clean) << check.output;
  // Kinds listed without files, such as swap, skip this loop and are judged by the checker alone.
  for (const TreeEntry& e : spec.files) {
    if (e.folder) continue;
    EXPECT_EQ(read_file(disk.volume(2), c.kind, e.path), e.data);
  }
}

// Keeps test names short in CTest: the kind, not a byte dump.
void PrintTo(const KindCase& c, std::ostream* os) { *os << fs_name(c.kind); }

// Sizes and cluster sizes go together, because the number of clusters decides the FAT type: FAT12
// has fewer than 4085, FAT32 at least 65525. Here 4096 sectors in 1024-byte clusters give at most
// 2048, 16384 give at most 8192, and 70000 in 512-byte clusters stay above 65525 after the FATs
// are taken off. ReiserFS gets 34 MiB because its standard journal alone takes about 32.
INSTANTIATE_TEST_SUITE_P(
    FileSystems, EveryKind,
    ::testing::Values(
        KindCase{FsKind::Fat12, 4096, {.label = "F12", .cluster_size = 1024, .fat_count = 1,
                                      .files = {File("A/B/C.TXT", "deep")}}},
        KindCase{FsKind::Fat16, 16384, {.cluster_size = 1024, .files = {File("Long file name.txt", "lfn")}}},
        KindCase{FsKind::Fat32, 70000, {.label = "F32", .cluster_size = 512, .files = {File("X.TXT", "x")}}},
        KindCase{FsKind::Ext2, 4096, {.cluster_size = 1024, .files = {File("dir/sub/f", "ext2")}}},
        KindCase{FsKind::Ext3, 8192, {.label = "root", .files = {File("f", "ext3")}}},
        KindCase{FsKind::Ntfs, 4096, {.label = "WIN", .cluster_size = 4096, .files = {File("file.txt", "ntfs")}}},
        KindCase{FsKind::Ntfs, 4096, {.cluster_size = 512, .files = {File("Docs/Sub/a.txt", "nested ntfs")}}},
        KindCase{FsKind::Reiserfs, 69632, {.label = "reiser"}},
        KindCase{FsKind::Swap, 2048, {.label = "swap"}}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
      // The index keeps names unique, which GoogleTest requires: Ntfs is listed twice.
      return std::string(fs_name(info.param.kind)) + "_" + std::to_string(info.index);
    });

TEST(FileSystemTest, CheckersCatchDamage) {
  TempDir dir;
  struct Damage {
    FsKind kind;
    uint64_t offset;  // byte to wreck, from the volume's start
  };
  // ext: the superblock's magic; FAT: the media byte of the first FAT.
  for (Damage d : {Damage{FsKind::Ext2, 1024 + 56}, Damage{FsKind::Fat16, 0}}) {
    Volume v{make_image(dir.file(std::string(fs_name(d.kind)) + ".img"), 4 << 20)};
    make_fs(v, {.kind = d.kind, .files = {File("f", "data")}});
    uint64_t at = d.offset;
    // The 0 given for FAT16 is only a placeholder, as the first FAT's place has to be read from
    // the boot sector.
    if (d.kind == FsKind::Fat16) {
      std::string bs = read_bytes(v.image, 0, 512);
      // This is the low byte of a 16-bit count, enough for counts below 256; one reserved sector
      // puts the FAT at byte 512. The cast keeps a byte above 127 from turning negative where char
      // is signed.
      at = static_cast<uint8_t>(bs[14]) * 512;  // reserved sectors: the first FAT
    }
    write_bytes(v.image, at, "\x11");
    CheckResult c = check_fs(v, d.kind);
    EXPECT_FALSE(c.clean) << fs_name(d.kind) << ":\n" << c.output;
    // A failed check has to say something, since other tests print this output as their only
    // explanation.
    EXPECT_FALSE(c.output.empty());
  }
}

// A fixture can be changed later: folders that are there stay, files are replaced.
TEST(FileSystemTest, AddingFilesAgainReplacesThem) {
  TempDir dir;
  for (FsKind kind : {FsKind::Fat16, FsKind::Ext2, FsKind::Ntfs}) {
    Volume v{make_image(dir.file(std::string(fs_name(kind)) + ".img"), 8 << 20)};
    make_fs(v, {.kind = kind, .files = {File("D/F.TXT", "old"), File("KEEP.TXT", "keep")}});
    // The new text has 14 bytes against 3, so a size kept from the old file would cut it short.
    add_files(v, kind, {File("D/F.TXT", "new and longer"), File("D/G.TXT", "g")});
    EXPECT_EQ(read_file(v, kind, "D/F.TXT"), "new and longer") << fs_name(kind);
    EXPECT_EQ(read_file(v, kind, "KEEP.TXT"), "keep") << fs_name(kind);
    // The exact list also shows that replacing F.TXT left no second entry of that name.
    EXPECT_EQ(list_folder(v, kind, "D"), (std::vector<std::string>{"F.TXT", "G.TXT"})) << fs_name(kind);
    // Space of the old file that was not given back properly would show up here.
    EXPECT_TRUE(check_fs(v, kind).clean) << fs_name(kind);
  }
}

TEST(FileSystemTest, MissingFileIsAnError) {
  TempDir dir;
  for (FsKind kind : {FsKind::Fat12, FsKind::Ext2, FsKind::Ntfs}) {
    Volume v{make_image(dir.file(std::string(fs_name(kind)) + ".img"), 2 << 20)};
    make_fs(v, {.kind = kind});
    // An empty string would look just like an empty file, so a missing one has to throw.
    EXPECT_THROW(read_file(v, kind, "nothing/here"), FixtureError) << fs_name(kind);
  }
  Volume swap{make_image(dir.file("swap.img"), 1 << 20)};
  make_fs(swap, {.kind = FsKind::Swap});
  // Swap space has no files or folders, so there is nowhere to put one.
  EXPECT_THROW(add_files(swap, FsKind::Swap, {File("a", "b")}), FixtureError);
}

}  // namespace
}  // namespace stvtest
