// The table walker over sfdisk-made images: the tree, numbering, writing back, edits.
#include <gtest/gtest.h>

#include <vector>

#include "engine/disk/holder.h"
#include "engine/disk/mbr/default_boot_code.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_edit.h"
#include "engine/disk/partition_table.h"
#include "library/endian.h"
#include "tests/disks/image_disk.h"
#include "tests/disks/model_view.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

using disktest::ModelPartitions;
using disktest::OneDiskComputer;
using disktest::Seen;
using disktest::SfdiskPartitions;

// Compares the model with sfdisk's own reading of the same file, so the expected numbers, starts,
// sizes, types and active flags are not written out here.
TEST(PartitionTable, TreeMatchesSfdisk) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20, disktest::TwoPrimariesThreeLogicals());
  OneDiskComputer c(img);
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  EXPECT_EQ(ModelPartitions(c.disk), SfdiskPartitions(img));
  // Logical partitions sit in EBRs; the free space after them is a holder.
  int tables = 0, spaces = 0;
  for (holder* h = c.disk->holders.first; h; h = h->next) {
    tables += h->isTable();
    spaces += h->isFreeSpace();
  }
  // The MBR and one EBR for each of the three logicals.
  EXPECT_EQ(tables, 4);
  EXPECT_GE(spaces, 1);
  EXPECT_FALSE(c.disk->hasBootRecord());
}

TEST(PartitionTable, EmptyDiskHasNoPartitions) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 4 << 20, {});
  OneDiskComputer c(img);
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  EXPECT_TRUE(ModelPartitions(c.disk).empty());
  // An empty disk still has a root table holder, which is what new primaries are entered in.
  ASSERT_NE(c.disk->rootTable(), nullptr);
  EXPECT_TRUE(c.disk->hasFreeSlot());
  EXPECT_TRUE(c.computer->hasSpace);
}

// Marks the tables dirty without changing them, so a difference in the dump can come only from the
// way they are written.
TEST(PartitionTable, RewritingUnchangedTablesKeepsTheLayout) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20, disktest::TwoPrimariesThreeLogicals());
  const std::string before = stvtest::sfdisk_dump(img);
  OneDiskComputer c(img);
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  std::vector<uint32_t> ebrs;
  for (holder* h = c.disk->holders.first; h; h = h->next)
    if (h->isTable()) {
      h->setDirty(true);
      // The MBR starts at sector 0 and is left out, which leaves the three EBRs.
      if (h->startSector) ebrs.push_back(h->startSector);
    }
  // Writes the dirty tables into the bytes in memory; the save after it is what lets sfdisk see
  // them.
  ASSERT_TRUE(refreshComputer(c.computer, true, c.disk, false));
  c.disk->save();
  EXPECT_EQ(stvtest::sfdisk_dump(img), before);
  ASSERT_EQ(ebrs.size(), 3u);
  for (uint32_t s : ebrs) {
    const uint8_t* sec = c.disk->sector(s);
    uint8_t sum = 0;
    for (int i = 426; i < 440; ++i) sum = uint8_t(sum + sec[i]);
    EXPECT_EQ(sum, 0) << "EBR at " << s;
    // The length of the private record: it starts at 426 and its 14 bytes end just before the
    // partition entries at 446, at byte 439.
    EXPECT_EQ(le::get16(sec + 438), 14) << "EBR at " << s;
  }
  EXPECT_TRUE(stvtest::run({"sfdisk", "--verify", img}).ok());
}

TEST(PartitionTable, EmptyMbrWrittenGetsBootCodeAndActiveEntry) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_image(img, 2 << 20);
  OneDiskComputer c(img);
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  ASSERT_NE(c.disk->rootTable(), nullptr);
  // The image has no 0x55 0xAA at its end of sector 0, yet the refresh makes a root table and
  // notes the lack in a flag.
  EXPECT_TRUE(c.disk->rootTable()->flags & kHolderNoSignature);
  ASSERT_TRUE(rewriteRootTable(c.disk));
  const uint8_t* mbr = c.disk->sector(0);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  // The first entry is marked active although there is no partition in it.
  EXPECT_EQ(mbr[446], 0x80);
  // The comparison stops at byte 426, where the private record may begin.
  EXPECT_TRUE(std::equal(kDefaultBootCode, kDefaultBootCode + 426, mbr));
}

TEST(PartitionTable, LogicalBeforeExistingOneExtendsTheChain) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20,
                     {{.start = 2048, .size = 10240, .type = 0x05},
                      {.number = 5, .start = 2048 + 64, .size = 1984, .type = 0x83},
                      {.number = 6, .start = 8192 + 64, .size = 4032, .type = 0x83}});
  OneDiskComputer c(img);
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  // The free gap runs from 4096 to 8191. The partition starts at 4160 with its EBR 64 sectors
  // before it, at 4096, and ends at 6143.
  partition_holder* p = createPartition(4096 + 64, 64, 1984, false, c.disk, 0x06, nullptr, true, 4);
  ASSERT_NE(p, nullptr);
  c.disk->save();
  EXPECT_TRUE(stvtest::run({"sfdisk", "--verify", img}).ok()) << stvtest::sfdisk_dump(img);
  // Logicals are numbered along the chain, so the new one becomes 6 and the old 6 becomes 7.
  const std::vector<Seen> want = {{5, 2048 + 64, 1984, 0x83, false},
                                  {6, 4096 + 64, 1984, 0x06, false},
                                  {7, 8192 + 64, 4032, 0x83, false}};
  std::vector<Seen> got = SfdiskPartitions(img);
  // The active flag is not under test here and is levelled before the comparison.
  for (Seen& s : got) s.active = false;
  EXPECT_EQ(got, want);
  // The old next EBR is now entry 1 of the new one.
  holder* ebr = p->parentTable;
  EXPECT_EQ(ebr->startSector, 4096u);
  SlotEntry* e = ebr->entries();
  EXPECT_EQ(e[1].type(), 0x05);
  ASSERT_NE(e[1].holder, nullptr);
  EXPECT_TRUE(e[1].holder->isTable());
  // sfdisk chose the sector of the old EBR, so the test asks only that it lies between the new EBR
  // and the partition at 8256.
  EXPECT_GT(e[1].holder->startSector, 4096u);
  EXPECT_LT(e[1].holder->startSector, 8256u);
}

TEST(PartitionTable, HidingFat32GivesType1B) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 4 << 20, {{.start = 2048, .size = 4096, .type = 0x0B, .bootable = true},
                                    {.start = 6144, .size = 1024, .type = 0x83}});
  OneDiskComputer c(img);
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  holder* fat = c.disk->holders.first;
  while (fat && !(fat->isPartition() && fat->type() == 0x0B)) fat = fat->next;
  ASSERT_NE(fat, nullptr);
  // Changes the type byte in sector 0 at once, with no refresh in between: 0x0B plus 0x10 is 0x1B.
  setSlotKind(fat, kSlotHidden, true);
  EXPECT_EQ(c.disk->sector(0)[446 + 4], 0x1B);
  // A type without a hidden form needs the private record: none in this MBR,
  // so the real type stays visible.
  holder* linux = fat->next;
  while (linux && !linux->isPartition()) linux = linux->next;
  ASSERT_NE(linux, nullptr);
  setSlotKind(linux, kSlotHidden, true);
  EXPECT_EQ(c.disk->sector(0)[462 + 4], 0x83);
  // Read back: hidden FAT32 with its real type.
  c.disk->save();
  OneDiskComputer reread(img);
  ASSERT_TRUE(refreshModel(reread.computer, 0, nullptr));
  SlotEntry* e = reread.disk->rootTable()->entries();
  EXPECT_EQ(e[0].kind, kSlotHidden);
  // type() gives the real type, worked out from the hidden form, while the byte on disk remains
  // 0x1B.
  EXPECT_EQ(e[0].type(), 0x0B);
}

// A damaged chain must not keep the walker going round for ever or list the same logical
// repeatedly.
TEST(PartitionTable, ChainPointingBackStops) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 4 << 20, {{.start = 2048, .size = 4096, .type = 0x05},
                                    {.number = 5, .start = 2048 + 64, .size = 1000, .type = 0x83}});
  {
    OneDiskComputer c(img);
    // Link the EBR back to itself (relative start 0).
    uint8_t* ebr = c.disk->sector(2048);
    // The second entry of an EBR is the link to the next one, with its type at offset 4, start at
    // 8 and size at 12. The start counts from the beginning of the extended partition, so 0 leads
    // back to sector 2048.
    ebr[446 + 16 + 4] = 0x05;
    le::put32(ebr + 446 + 16 + 8, 0);
    le::put32(ebr + 446 + 16 + 12, 1);
    c.disk->save();
  }
  // Both ways of walking must come to an end. The number of partitions is checked only for the
  // walk with flags 0.
  for (uint8_t flags : {uint8_t{0}, kWalkNoMarks}) {
    OneDiskComputer c(img);
    ASSERT_TRUE(refreshModel(c.computer, flags, nullptr));
    if (flags == 0) {
      EXPECT_EQ(ModelPartitions(c.disk).size(), 1u);
    }
  }
}

// Builds each form of the record in a bare sector and parses it directly, without a model. The
// image is empty, so the geometry is set by hand; form C needs it to turn a CHS address into a
// sector.
TEST(PartitionTable, PrivateRecordForms) {
  OneDiskComputer c("/dev/null");
  c.disk->sectorsPerTrack = 63;
  c.disk->maxHead = 15;
  c.disk->lastCylinder = 100;
  uint8_t s[512] = {};
  const uint8_t saved[4] = {0x0B, 0, 0x83, 0};
  BootRecordBytes loc{12345, 0x81, {1, 2}};
  writePrivateRecord(s, &loc, saved);
  PrivateRecord r = parsePrivateRecord(s, *c.disk);
  EXPECT_EQ(r.form, 'A');
  EXPECT_EQ(r.location.sector, 12345u);
  EXPECT_EQ(r.location.drive, 0x81);
  EXPECT_EQ(r.savedTypes[2], 0x83);
  s[437] ^= 1;  // bad check byte: not form A, nothing else either
  EXPECT_EQ(parsePrivateRecord(s, *c.disk).form, 0);

  uint8_t b[512] = {};
  // Form B starts two bytes earlier than form A, at 424, with the saved types first, and gives its
  // length as 16.
  b[424] = 0x07;
  b[428] = 0x80;
  le::put32(b + 429, 777);
  le::put16(b + 438, 16);
  uint8_t sum = 0;
  for (int i = 424; i < 440; ++i) sum = uint8_t(sum + b[i]);
  // The check byte is still zero while the sum is taken, and then makes the total zero: the other
  // bytes add up to 163 modulo 256, so it becomes 93.
  b[433] = uint8_t(-sum);
  r = parsePrivateRecord(b, *c.disk);
  EXPECT_EQ(r.form, 'B');
  EXPECT_EQ(r.location.sector, 777u);
  EXPECT_EQ(r.savedTypes[0], 0x07);

  uint8_t cc[512] = {};
  // Form C is accepted without a check byte; its bytes here do not add up to zero.
  le::put16(cc + 428, 0x5678);
  cc[430] = 0x80;
  cc[431] = 1;  // head 1
  cc[432] = 1;  // sector 1
  cc[433] = 0;  // cylinder 0
  r = parsePrivateRecord(cc, *c.disk);
  EXPECT_EQ(r.form, 'C');
  // Cylinder 0, head 1, sector 1 gives (0 * 16 + 1) * 63 + 1 - 1 = 63, as CHS sectors count from
  // 1.
  EXPECT_EQ(r.location.sector, 63u);
}

}  // namespace
}  // namespace volcore
