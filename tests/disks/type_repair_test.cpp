// Partition type repair: FAT16 variants by size, plain FAT32 and extended
// types, and LBA forms for lettered partitions beyond CHS.
#include <gtest/gtest.h>

#include "engine/disk/model_baseline.h"
#include "engine/disk/model_refresh.h"
#include "engine/edit/type_repair.h"
#include "tests/disks/multi_disk.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

// Repairs partition types in a disk model and compares the types with the expected ones. Each case
// builds an image, narrows the model disk's CHS range, sets whether it has an extended size, and
// takes the initial model before the repair. The repaired model is saved so that sfdisk can list
// the result. The option test makes the same kind of change but does not save, and so expects the
// image to keep its old type.
struct RepairCase {
  const char* name;
  std::vector<stvtest::PartitionSpec> layout;
  bool lbaPass;
  bool extendedSize;
  std::vector<uint8_t> want;  // types as sfdisk lists them afterwards
};

TEST(TypeRepair, Cases) {
  // CHS reaches sectors 0 ... 3023 (3 cylinders of 16 x 63).
  const RepairCase cases[] = {
      {"FAT32 below CHS keeps 0x0B, beyond it becomes 0x0C",
       {{.start = 63, .size = 2000, .type = 0x0B}, {.start = 4096, .size = 2048, .type = 0x0B}},
       true, true, {0x0B, 0x0C}},
      {"no LBA pass: plain types only",
       {{.start = 63, .size = 2000, .type = 0x0C}, {.start = 4096, .size = 2048, .type = 0x0E}},
       false, true, {0x0B, 0x04}},
      {"no extended size: no LBA types",
       {{.start = 63, .size = 2000, .type = 0x0B}, {.start = 4096, .size = 2048, .type = 0x0B}},
       true, false, {0x0B, 0x0B}},
      {"FAT16 by size; extended links plain",
       {{.start = 63, .size = 2000, .type = 0x06},
        {.start = 2063, .size = 1000, .type = 0x0F},
        {.number = 5, .start = 2063 + 63, .size = 500, .type = 0x0E}},
       false, true, {0x04, 0x05, 0x04}},
      {"lettered logical beyond CHS: the MBR link becomes 0x0F",
       {{.start = 63, .size = 2000, .type = 0x06},
        {.start = 2063, .size = 8000, .type = 0x05},
        {.number = 5, .start = 2063 + 63, .size = 6000, .type = 0x06}},
       true, true, {0x04, 0x0F, 0x04}},
  };
  for (const RepairCase& k : cases) {
    SCOPED_TRACE(k.name);
    stvtest::TempDir dir;
    const std::string img = dir.file("d.img");
    stvtest::make_disk(img, 8 << 20, k.layout);
    disktest::ImageComputer c({img}, {0x80});
    // 2 is the last index, so three cylinders of 16 * 63 sectors give 3024. A partition from 63
    // with 2000 sectors ends at 2062, inside; one from 4096 lies beyond.
    c.disks[0]->lastCylinder = 2;
    // Without an extended size the repair keeps to the plain types, even for a partition beyond
    // CHS.
    c.disks[0]->hasExtendedSize_ = k.extendedSize;
    ASSERT_TRUE(initialModel(c.computer));
    normalizePartitionTypes(c.computer, k.lbaPass, nullptr, true);
    // The repair changes the model; the table read below comes from the image, so it has to be
    // saved first.
    c.disks[0]->save();
    std::vector<uint8_t> got;
    for (const stvtest::Partition& p : stvtest::read_table(img).partitions) got.push_back(p.type);
    EXPECT_EQ(got, k.want);
    EXPECT_TRUE(stvtest::run({"sfdisk", "--verify", img}).ok());
  }
}

TEST(TypeRepair, LbaOptionIsStoredAsZeroOrOne) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20, {{.start = 4096, .size = 2048, .type = 0x0B}});
  disktest::ImageComputer c({img}, {0x80});
  c.disks[0]->lastCylinder = 2;
  c.disks[0]->hasExtendedSize_ = true;
  ASSERT_TRUE(initialModel(c.computer));
  EXPECT_EQ(c.disks[0]->useLbaTypes(), 2);
  // The option starts as 2 and is settled to 1 here. The partition at 4096 lies beyond CHS, so
  // 0x0B becomes 0x0C.
  applyLbaOption(c.disks[0], false);
  EXPECT_EQ(c.disks[0]->useLbaTypes(), 1);
  EXPECT_EQ(c.partition(0, 1)->type(), 0x0C);
  c.disks[0]->setUseLbaTypes(0);
  // A stored 0 is respected instead of being worked out again, and the type goes back to 0x0B.
  applyLbaOption(c.disks[0], false);
  EXPECT_EQ(c.disks[0]->useLbaTypes(), 0);
  EXPECT_EQ(c.partition(0, 1)->type(), 0x0B);
  // Nothing was written.
  EXPECT_EQ(stvtest::read_table(img).partitions[0].type, 0x0B);
}

}  // namespace
}  // namespace volcore
