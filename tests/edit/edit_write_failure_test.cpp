// A partition edit applied onto a disk whose table writes fail: the disk's
// table never loses the partition, the model keeps what the disk holds, and
// the failure is reported. The failure is injected into the disk stand-in's
// own write path, so the engine's real transfers run.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/base/error.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/session_fixture.h"

namespace {

using namespace edittest;
using sessiontest::selectPartition;
using sessiontest::status;

struct WriteFailure {
  const char* name;
  uint32_t failFrom;  // the first write of sector 0 during apply that fails (1: every one)
  uint64_t size;      // partition 2's size on disk afterwards
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class EditTableWriteFailure : public testing::TestWithParam<WriteFailure> {};

TEST_P(EditTableWriteFailure, TableShowsTheOldOrTheNewPartitionNeverNone) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0xDA},
      {.start = 3072, .size = 2048, .type = 0xDA},
  });
  sessiontest::Session session({disk.path});
  // Partition 2 grows where it lies: its entry changes in the root table.
  engineCommand(40, 0);
  ASSERT_EQ(selectPartition(2), 0);
  engineCommand(7, 0);
  engineCommand(70, 3072);
  ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  engineCommand(11, 0);
  ASSERT_EQ(status(), 0);

  uint32_t tableWrites = 0;
  const uint32_t failFrom = GetParam().failFrom;
  fryzo::set_drive(disk.path, {.heads = 16, .sectors_per_track = 32, .fail_write = [&](uint64_t start, uint64_t) {
                                 return start == 0 && ++tableWrites >= failFrom;
                               }});
  sessiontest::resetReports();
  volcore::engineRunQueued();
  const uint8_t result = status();
  fryzo::set_drive(disk.path, {.heads = 16, .sectors_per_track = 32});

  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  ASSERT_EQ(after.partitions.size(), 2u) << "the table lost a partition: " << stvtest::sfdisk_dump(disk.path);
  const uint64_t onDisk = after.partition(2).size;
  EXPECT_EQ(onDisk, GetParam().size);
  EXPECT_EQ(after.partition(2).start, 3072u);
  ASSERT_EQ(selectPartition(2), 0);
  EXPECT_EQ(engineQuery(70), onDisk) << "the model shows what the disk holds";
  if (onDisk == 3072) {
    EXPECT_EQ(result, 0) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_TRUE(sessiontest::reports().empty());
  } else {
    EXPECT_EQ(result, 8);
    EXPECT_EQ(engineQuery(203), volcore::ErrWrite.code);
    EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Write error");
    ASSERT_EQ(sessiontest::reports().size(), 1u) << "the failure is reported";
    EXPECT_EQ(sessiontest::reports()[0].code, volcore::ErrWrite.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditTableWriteFailure,
                         testing::Values(WriteFailure{"EveryTableWrite", 1, 2048},
                                         // The changed table is written once: a second write never comes.
                                         WriteFailure{"SecondTableWrite", 2, 3072}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
