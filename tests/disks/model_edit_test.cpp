// Partition edits against the baseline: identities over revert and replay,
// accepting edits, table extents, slots, the boot target of a removed partition.
#include <gtest/gtest.h>

#include "engine/disk/boot_location.h"
#include "engine/disk/disk_extents.h"
#include "engine/disk/model_baseline.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_edit.h"
#include "library/endian.h"
#include "tests/disks/model_view.h"
#include "tests/disks/multi_disk.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

using disktest::ImageComputer;

// Returns the identities in the order of the holder list. Tables and free space are holders too
// and are skipped, so the size of the result is the number of partitions.
std::vector<uint32_t> Ids(stddisk* d) {
  std::vector<uint32_t> ids;
  for (holder* h = d->holders.first; h; h = h->next)
    if (h->isPartition()) ids.push_back(h->partitionId());
  return ids;
}

// Two properties are checked together: a revert brings back the partitions that were read with
// their old identities, and repeating an edit after it gives the new partition the same identity
// as before.
TEST(ModelEdits, RevertKeepsIdentitiesAndReplayRepeatsThem) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20, {{.start = 2048, .size = 2048, .type = 0x06}});
  ImageComputer c({img}, {0x80});
  ASSERT_TRUE(initialModel(c.computer));
  stddisk* d = c.disks[0];
  const std::vector<uint32_t> read = Ids(d);
  ASSERT_EQ(read.size(), 1u);
  // Partitions read from disk have odd identities and created ones even, so the two kinds cannot
  // collide.
  EXPECT_EQ(read[0] % 2, 1u);
  // Saved before the first creation, so that the replay below can start from the same counter
  // value.
  saveEditPartitionIdCounter();
  // The second argument is the distance from the sector of the partition's table. For a primary
  // that table is the MBR at sector 0, so the distance equals the start sector.
  partition_holder* made = createPartition(4096, 4096, 2048, true, d, 0x83, nullptr, false, 4);
  ASSERT_NE(made, nullptr);
  // Copied as a number, so the later comparison does not depend on the holder outliving the
  // revert.
  const uint32_t madeId = made->partitionId();
  EXPECT_EQ(madeId % 2, 0u);

  revertEdits();
  EXPECT_EQ(Ids(d), read);
  restoreEditPartitionIdCounter();
  made = createPartition(4096, 4096, 2048, true, d, 0x83, nullptr, false, 4);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->partitionId(), madeId);

  // Accepted edits survive a revert; nothing was written.
  acceptEdits();
  revertEdits();
  EXPECT_EQ(Ids(d).size(), 2u);
  // read_table looks at the image file, while the edits have changed the model and the bytes in
  // memory; without save() the file still has its single partition.
  EXPECT_EQ(stvtest::read_table(img).partitions.size(), 1u);
  EXPECT_NE(d->spaces.first, nullptr);
}

// The extents come back as a flat list of start and length pairs, and `count` is the number of
// values, not of pairs. Without the last flag they cover the sectors that hold tables: 0 to 62
// before the first partition, and the EBRs at 126 and 1449. That is 63 + 1 + 1 = 65 sectors.
TEST(ModelEdits, DiskExtents) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20,
                     {{.start = 63, .size = 63, .type = 0x06},
                      {.start = 126, .size = 63 * 40, .type = 0x05},
                      {.number = 5, .start = 126 + 63, .size = 63 * 10, .type = 0x06},
                      {.number = 6, .start = 63 * 23 + 1, .size = 63 * 10, .type = 0x83}});
  ImageComputer c({img}, {0x80});
  ASSERT_TRUE(initialModel(c.computer));
  uint32_t count = 0;
  EXPECT_EQ(diskExtents(c.disks[0], count, false),
            (std::vector<uint32_t>{0, 63, 126, 1, 63 * 23, 1}));
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(diskExtentsSectors(c.disks[0], false), 65u);
  // Outside every partition: before the first, the EBR gaps, after the last.
  // (sfdisk puts the second EBR one sector before its partition.)
  const uint32_t last = (8u << 20) / 512 - 1;
  // The first logical ends at 818, so the next gap runs from 819 for 631 sectors up to the
  // partition at 1450. The last one starts at 2080 and runs to the end of the disk at 16383,
  // straight across the end of the extended partition at 2645.
  EXPECT_EQ(diskExtents(c.disks[0], count, true),
            (std::vector<uint32_t>{0, 63, 126, 63, 189 + 630, 1450 - (189 + 630), 1450 + 630,
                                   last - (1450 + 630) + 1}));
}

TEST(ModelEdits, PrimarySlots) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20,
                     {{.start = 2048, .size = 1024, .type = 0x06},
                      {.start = 3072, .size = 1024, .type = 0x83},
                      {.start = 4096, .size = 1024, .type = 0x83}});
  ImageComputer c({img}, {0x80});
  ASSERT_TRUE(initialModel(c.computer));
  stddisk* d = c.disks[0];
  holder* second = c.partition(0, 2);
  // Into slot 1 (used; slot 3 is free): slot 1 moves up, slot 2 too.
  partition_holder* p = createPartition(6144, 6144, 1024, true, d, 0x07, nullptr, true, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->slotIndex, 1);
  EXPECT_EQ(second->slotIndex, 2);
  c.disks[0]->save();
  const auto table = stvtest::read_table(img).partitions;
  ASSERT_EQ(table.size(), 4u);
  // The table is in slot order, not disk order: the new partition starts at 6144 but comes before
  // those at 3072 and 4096.
  EXPECT_EQ(table[1].type, 0x07);
  EXPECT_EQ(table[2].start, 3072u);
  EXPECT_EQ(table[3].start, 4096u);
  // Four entries used: no more primaries.
  EXPECT_EQ(createPartition(8192, 8192, 1024, true, d, 0x06, nullptr, false, 4), nullptr);
}

TEST(ModelEdits, RemovingTheBootTargetClearsIt) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20,
                     {{.start = 2048, .size = 2048, .type = 0x06, .bootable = true},
                      {.start = 4096, .size = 2048, .type = 0x06}});
  ImageComputer c({img}, {0x80});
  ASSERT_TRUE(initialModel(c.computer));
  auto* d = c.disks[0];
  // The boot location names its target by disk and start sector, so 4096 has to match the start of
  // partition 2.
  holder* target = c.partition(0, 2);
  BootLocation loc;
  loc.useOwnDisk = 1;
  loc.sector = 4096;
  loc.drive = 0x80;
  loc.disk = d;
  applyBootLocation(loc);
  EXPECT_TRUE(d->hasBootRecord());
  EXPECT_EQ(le::get32(d->sector(0) + 426), 4096u);
  EXPECT_TRUE(isBootTarget(target));
  EXPECT_FALSE(isBootTarget(c.partition(0, 1)));

  ASSERT_TRUE(target->remove(true, false, nullptr));
  // Removing the partition must clear the stored sector in the MBR as well, or the record would go
  // on pointing at space that no longer holds a partition.
  EXPECT_EQ(le::get32(d->sector(0) + 426), 0u);
  EXPECT_EQ(d->sector(0)[434], 0);
  uint8_t sum = 0;
  // Bytes 426 to 439 must still add up to zero modulo 256 after the change.
  for (int i = 426; i < 440; ++i) sum = uint8_t(sum + d->sector(0)[i]);
  EXPECT_EQ(sum, 0);
  d->save();
  EXPECT_EQ(stvtest::read_table(img).partitions.size(), 1u);
}

}  // namespace
}  // namespace volcore
