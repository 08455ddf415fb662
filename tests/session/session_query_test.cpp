// Query tables on a fixed layout; unknown codes; status byte rules.
#include <gtest/gtest.h>

#include "engine/base/hooks.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/session_fixture.h"

namespace {

using namespace sessiontest;

struct Expect {
  uint8_t code;
  uintptr_t value;
  uint8_t status;
};

void CheckTable(const char* what, const std::vector<Expect>& table) {
  for (const Expect& e : table) {
    EXPECT_EQ(engineQuery(e.code), e.value) << what << " query " << int(e.code);
    EXPECT_EQ(engineQuery(88), e.status) << what << " status of query " << int(e.code);
  }
}

// 8 MiB: a FAT16 primary at 2048 (4 MiB), a raw primary of type 0x83, free space behind.
stvtest::DiskImage MakeFixed(const std::string& path) {
  return stvtest::make_disk(path, 8 << 20, {
      {.start = 2048, .size = 8192, .type = 0x06, .bootable = true,
       .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "FIXED"}},
      {.start = 10240, .size = 2048, .type = 0x83},
  });
}

TEST(SessionQuery, TablesForDiskPartitionFreeSpaceAndTable) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeFixed(dir.file("q.img"));
  Session session({disk.path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  CheckTable("disk", {
      {31, 1, 0}, {149, 16383, 0}, {207, 512, 0}, {143, 1, 0}, {145, 1, 0}, {78, 0, 0},
      {136, 0, 0}, {153, 1, 0}, {6, 1, 0}, {5, 0, 0}, {19, 0, 0}, {132, 0, 0}, {189, 0, 0},
  });

  ASSERT_EQ(selectPartition(1), 0);
  CheckTable("partition", {
      {2, 1, 0}, {29, 1, 0}, {34, 0, 0}, {46, 0x06, 0}, {50, 0, 0}, {56, 2048, 0}, {70, 8192, 0},
      {62, 5, 0}, {155, 16, 0}, {181, 1, 0}, {177, 0, 0}, {183, 0, 0}, {180, 0, 0}, {68, 1, 0},
      {53, 0, 0}, {47, 0, 0}, {81, 0, 0}, {162, 0, 0}, {178, 1, 0}, {115, 1, 0},
  });
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(163)), "No error");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(engineQuery(37)), 5), "FIXED");
  EXPECT_GT(engineQuery(165), 0u);
  EXPECT_EQ(engineQuery(158), engineQuery(113) * engineQuery(58));

  ASSERT_EQ(selectPartition(2), 0);
  CheckTable("raw partition", {{46, 0x83, 0}, {62, 0, 0}, {155, 0, 0}, {178, 0, 0}, {115, 0, 0}});

  // Free space: the holder behind the second partition (aligned to the geometry).
  engineCommand(33, 12400);
  CheckTable("free space", {
      {177, 1, 0}, {181, 0, 0}, {183, 0, 0}, {36, 0, 0}, {56, 12348, 0}, {70, 3717, 0},
      {176, 1, 0}, {174, 1, 0}, {47, 0, 7}, {62, 0, 7},
  });

  // The master boot record's table holder.
  engineCommand(33, 0);
  CheckTable("table", {{56, 0, 0}, {70, 1, 0}, {183, 1, 0}, {180, 1, 0}, {181, 0, 0}, {177, 0, 0}, {109, 0, 7}});
}

// An ext3 volume with features the module does not handle (as Debian's
// mke2fs makes them) stays refused, and its free space stays unknown, but its
// block size and label come from its superblock rather than 0 and nothing.
TEST(SessionQuery, RefusedExtVolumeStillShowsItsBlockSizeAndLabel) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("e.img"), 8 << 20, {
      {.start = 2048, .size = 8192, .type = 0x83,
       .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3, .label = "DEBIAN3", .cluster_size = 2048,
                             .extra_args = {"-I", "256", "-O", "dir_index,resize_inode,ext_attr"}}},
  });
  Session session({disk.path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  ASSERT_EQ(selectPartition(1), 0);
  CheckTable("refused ext3", {{62, 2, 0}, {162, 10, 0}, {58, 4, 0}, {178, 0, 0}});
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(163)), "Unsupported FS version");
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(37)), "DEBIAN3");
}

// An ended session leaves no computer selected: the queries that read the
// selected computer answer 0 until the next session starts, never the
// freed one's values.
TEST(SessionQuery, AnEndedSessionSelectsNoComputer) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeFixed(dir.file("q.img"));
  {
    Session session({disk.path});
    engineCommand(6, 0);
    ASSERT_NE(engineQuery(27), 0u) << "the local computer is selected";
  }
  EXPECT_EQ(engineQuery(27), 0u);
  EXPECT_EQ(engineQuery(153), 0u);
}

TEST(SessionQuery, UnknownCodesAndStatusRules) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeFixed(dir.file("q.img"));
  Session session({disk.path});
  for (uint8_t code : {0, 1, 15, 24, 49, 51, 73, 103, 106, 255}) {
    engineCommand(code, 0);
    EXPECT_EQ(engineQuery(88), 6u) << "command " << int(code);
  }
  for (uint8_t code : {0, 1, 3, 255}) {
    engineQuery(code);
    EXPECT_EQ(engineQuery(88), 6u) << "query " << int(code);
  }
  // The status survives command 84 and a second query 88; another query clears it.
  engineCommand(1, 0);
  engineCommand(84, 1);
  EXPECT_EQ(engineQuery(88), 6u);
  EXPECT_EQ(engineQuery(88), 6u);
  EXPECT_EQ(engineQuery(84), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "No error");
  EXPECT_EQ(engineQuery(88), 0u);
  engineCommand(88, 0);
  EXPECT_EQ(engineQuery(88), 0u);
  // Edit values without an edit.
  engineQuery(118);
  EXPECT_EQ(engineQuery(88), 1u);
}

TEST(SessionQuery, VerifyModeComparesWithoutChanging) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeFixed(dir.file("q.img"));
  Session session({disk.path});
  engineCommand(31, 1);
  const uintptr_t lba = engineQuery(38);
  engineCommand(85, 1);
  engineCommand(38, lba);
  EXPECT_EQ(engineQuery(88), 0u);
  engineCommand(38, lba + 1);
  EXPECT_EQ(engineQuery(88), 20u);
  engineCommand(85, 0);
  EXPECT_EQ(engineQuery(38), lba);
}

TEST(SessionQuery, OptionStackRestoresAGroupInReverse) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeFixed(dir.file("q.img"));
  Session session({disk.path});
  engineCommand(44, 103);
  engineCommand(99, 3);
  engineCommand(44, 99);
  engineCommand(96, 1);
  engineCommand(44, 96);
  engineCommand(101, 2);
  engineCommand(44, 101);
  engineCommand(99, 4);
  engineCommand(96, 0);
  engineCommand(101, 0);
  EXPECT_EQ(engineQuery(211), 4u);
  engineCommand(43, 103);
  EXPECT_EQ(engineQuery(99), 3u);
  EXPECT_EQ(engineQuery(96), 1u);
  EXPECT_EQ(engineQuery(101), 2u);
  EXPECT_EQ(engineQuery(211), 0u);
  engineCommand(43, 103);
  EXPECT_EQ(engineQuery(88), 14u);
}

// Query 197 remembers a volume that was used without a real lock until the
// context is reset.
TEST(SessionQuery, ForcedLockIsRememberedUntilTheContextResets) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeFixed(dir.file("q.img"));
  fryzo::set_volume(disk.path, 2048, {.letter = 'D', .mounted = true, .open_files = {{42, {u"D:\\open.txt"}}}});
  Session session({disk.path});
  const auto goOnAnyway = [](uint32_t, bool, const uint8_t*, uint32_t) -> uint8_t { return 4; };
  const DiskIoQuestionHook before = diskIoSetQuestionHook(goOnAnyway);
  EXPECT_EQ(engineQuery(197), 0u);
  selectPartition(1);
  EXPECT_EQ(engineCommand(89, 1), 1u);
  EXPECT_EQ(engineQuery(197), 1u);
  volcore::engineRevert();
  EXPECT_EQ(engineQuery(197), 0u);
  diskIoSetQuestionHook(before);
}

}  // namespace
