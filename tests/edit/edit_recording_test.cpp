// Recorded edit settings (commands 104 and 21): a later target disk makes the
// recorded start moot, and a replay keeps every value recorded after it.
#include <gtest/gtest.h>

#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/session_fixture.h"

namespace {

using namespace edittest;

using sessiontest::status;

// Creates a partition on disk 1 while recording `settings` (54 goes to disk
// 2), commits it, then creates a second one on disk 1 by replaying the
// recording (command 21), with `deleteFirst` after deleting the first one,
// and applies. Answers the starts of the partitions on disk 2.
std::vector<uint64_t> CreateTwiceByRecording(const std::vector<std::pair<uint8_t, uint32_t>>& settings,
                                             bool deleteFirst) {
  stvtest::TempDir dir;
  const stvtest::DiskImage one = makeDisk(dir.file("a.img"), 8 << 20, {});
  const stvtest::DiskImage two = makeDisk(dir.file("b.img"), 8 << 20, {});
  {
    sessiontest::Session session({one.path, two.path});
    engineCommand(6, 0);
    engineCommand(31, 2);
    const uintptr_t second = engineQuery(30);
    for (int round = 0; round < 2; ++round) {
      engineCommand(40, 0);
      engineCommand(31, 1);
      engineCommand(9, 0);
      if (round == 0) {
        engineCommand(104, 1);
        for (const auto& [code, value] : settings) engineCommand(code, code == 54 ? second : value);
      } else {
        if (deleteFirst) {
          engineCommand(31, 2);
          engineCommand(29, 1);
          engineCommand(10, 0);
          engineCommand(31, 1);
          engineCommand(9, 0);
        }
        engineCommand(21, 0);
      }
      EXPECT_EQ(status(), 0) << "round " << round;
      engineCommand(11, 0);
      EXPECT_EQ(status(), 0) << "round " << round;
    }
    volcore::engineRunQueued();
    EXPECT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  std::vector<uint64_t> starts;
  for (const stvtest::Partition& p : stvtest::read_table(two.path).partitions) starts.push_back(p.start);
  return starts;
}

TEST(EditRecording, TargetDiskDropsTheStartRecordedBeforeIt) {
  // The start was meant for disk 1: both partitions are placed automatically
  // on disk 2, one after the other.
  const std::vector<uint64_t> starts = CreateTwiceByRecording({{56, 4096}, {54, 0}, {70, 1024}}, false);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0], 4096u);
  EXPECT_NE(starts[1], 4096u);
}

TEST(EditRecording, StartRecordedAfterTheTargetDiskIsReplayed) {
  // The replay sends the disk first and then the start; the start survives.
  const std::vector<uint64_t> starts = CreateTwiceByRecording({{54, 0}, {56, 4096}, {70, 1024}}, true);
  EXPECT_EQ(starts, std::vector<uint64_t>{4096});
}

}  // namespace
