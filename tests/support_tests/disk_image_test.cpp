// Partition layouts made by the fixture library, checked against sfdisk.
#include <gtest/gtest.h>

#include "tests/support/disk_image.h"

namespace stvtest {
namespace {

// Lays out MBR partition tables on image files and checks them from three sides: the DiskImage
// that write_table returns, what sfdisk says of the image, and raw bytes at known offsets. Each
// test works in a TempDir of its own. The last one also makes a file system in one partition, to
// see that the neighbour and the table stay as they were.
TEST(DiskImageTest, PrimariesExtendedAndLogicalsAsRequested) {
  TempDir dir;
  // Entries without a number go on from the one before: the explicit 5 leaves slot 4 free, so the
  // list becomes 1, 2, 3, 5, 6 and 7.
  DiskImage disk = write_table(make_image(dir.file("disk.img"), 32 << 20),
                               {{.start = 63, .size = 8000, .type = 0x06, .bootable = true},
                                {.size = 8192, .type = 0x83},
                                {.type = 0x05},
                                {.number = 5, .size = 4096, .type = 0x07},
                                {.size = 4096, .type = 0x82},
                                {.type = 0x0B}},
                               0x12345678);
  ASSERT_EQ(disk.partitions.size(), 6u);
  EXPECT_EQ(disk.partition(1).start, 63u);
  EXPECT_EQ(disk.partition(1).size, 8000u);
  EXPECT_TRUE(disk.partition(1).bootable);
  EXPECT_FALSE(disk.partition(2).bootable);
  EXPECT_EQ(disk.partition(3).type, 0x05);
  EXPECT_EQ(disk.partition(5).type, 0x07);
  EXPECT_EQ(disk.partition(6).type, 0x82);
  EXPECT_EQ(disk.partition(7).type, 0x0B);
  // Logicals lie inside the extended partition, in order.
  for (int n : {5, 6, 7}) {
    // Strictly greater, since a logical partition has its own boot record before it inside the
    // extended one; the ends may coincide.
    EXPECT_GT(disk.partition(n).start, disk.partition(3).start);
    EXPECT_LE(disk.partition(n).start + disk.partition(n).size, disk.partition(3).start + disk.partition(3).size);
  }
  // The lookup goes by number, not position: six partitions exist, yet 4 is none of them.
  EXPECT_THROW(disk.partition(4), FixtureError);
  EXPECT_TRUE(run({"sfdisk", "--verify", disk.path}).ok());
  std::string dump = sfdisk_dump(disk.path);
  EXPECT_NE(dump.find("label-id: 0x12345678"), std::string::npos) << dump;
  EXPECT_NE(dump.find("disk1 : start=          63, size=        8000, type=6, bootable"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("device:"), std::string::npos) << dump;
}

TEST(DiskImageTest, EmptyTable) {
  TempDir dir;
  DiskImage disk = write_table(make_image(dir.file("empty.img"), 1 << 20), {});
  EXPECT_TRUE(disk.partitions.empty());
  EXPECT_EQ(read_bytes(disk.path, 510, 2), "\x55\xAA");
  // In a dump, " : " stands between a partition's name and its fields, so no match means no
  // partition lines.
  EXPECT_EQ(sfdisk_dump(disk.path).find(" : "), std::string::npos);
}

TEST(DiskImageTest, DumpsOfCopiesCompareEqual) {
  TempDir dir;
  std::vector<PartitionSpec> layout = {{.size = 2048}, {.type = 0x0C}};
  // sfdisk puts a "p" before the partition number when the name ends in a digit (a1p1, but
  // b.img1), so the dumps are equal only if device names are evened out.
  write_table(make_image(dir.file("a1"), 4 << 20), layout, 7);
  write_table(make_image(dir.file("b.img"), 4 << 20), layout, 7);
  EXPECT_EQ(sfdisk_dump(dir.file("a1")), sfdisk_dump(dir.file("b.img")));
}

TEST(DiskImageTest, FileSystemStaysInsideItsPartition) {
  // A tool working on a copy must not spill over the neighbours when spliced back.
  TempDir dir;
  DiskImage disk = write_table(make_image(dir.file("disk.img"), 8 << 20), {{.size = 4096}, {.size = 4096}});
  Volume second = disk.volume(2);
  std::string marker(1024, 'M');
  write_bytes(disk.path, second.offset, marker);
  // Offset and size are in bytes: 4096 sectors are 2097152, so this marker starts 2096128 bytes
  // into the partition.
  write_bytes(disk.path, second.offset + second.size - 1024, marker);
  make_fs(disk.volume(1), {.kind = FsKind::Ext2, .files = {File("a", std::string(100000, 'x'))}});
  EXPECT_EQ(read_bytes(disk.path, second.offset, 1024), marker);
  EXPECT_EQ(read_bytes(disk.path, second.offset + second.size - 1024, 1024), marker);
  EXPECT_EQ(read_bytes(disk.path, 510, 2), "\x55\xAA");
  EXPECT_EQ(read_table(disk.path).partitions.size(), 2u);
}

}  // namespace
}  // namespace stvtest
