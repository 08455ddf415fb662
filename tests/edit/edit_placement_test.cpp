// Edge cases of partition edits: size limits, proposed kinds, edit states,
// cancel during an applied copy, drive letters.
#include <gtest/gtest.h>

#include <thread>

#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/windows_flavour.h"

namespace {

using namespace edittest;
using sessiontest::selectPartition;
using stvtest::FsKind;
using stvtest::FsSpec;

using sessiontest::status;

// A FAT12 partition with a file, free space behind it.
class EditPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = makeDisk(dir_.file("d.img"), 8 << 20, {
        {.start = 512, .size = 2048, .type = 0x01,
         .fs = FsSpec{.kind = FsKind::Fat12, .files = {stvtest::File("A.TXT", pattern(200, 5))}}},
    });
  }
  void TearDown() override {
    engineSetOverallProgressHook(nullptr);
    fryzo::reset_settings();
  }
  // NT's current letters: 9x records none and predicts C: for the partition.
  stvtest::WindowsFlavour flavour_{"nt"};
  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
};

// Sizes beyond the limits are clamped to them (query 167 is the placed size).
TEST_F(EditPlacement, RequestedSizeIsClampedToTheLimits) {
  sessiontest::Session session({disk_.path});
  struct Case {
    const char* what;
    uint8_t begin;  // 7 modify, 9 create
    uint32_t size;
    uint8_t limit;  // query 194 maximum, 195 minimum
  };
  for (const Case& c : {Case{"modify above", 7, 0xFFFFFF, 194}, Case{"modify below", 7, 1, 195},
                        Case{"create above", 9, 0xFFFFFF, 194}, Case{"create below", 9, 1, 195}}) {
    engineCommand(40, 0);
    ASSERT_EQ(selectPartition(1), 0);
    engineCommand(c.begin, 0);
    engineCommand(56, 4096);
    engineCommand(70, c.size);
    ASSERT_EQ(status(), 0) << c.what << ": " << reinterpret_cast<const char*>(engineQuery(204));
    const uintptr_t limit = engineQuery(c.limit);
    EXPECT_GT(limit, 0u) << c.what;
    EXPECT_EQ(engineQuery(167), limit) << c.what;
    const uintptr_t regionEnd = engineQuery(159) + engineQuery(161);
    if (c.limit == 195) EXPECT_EQ(engineQuery(166), 4096u) << c.what;
    else EXPECT_EQ(engineQuery(166) + engineQuery(167), regionEnd) << c.what << ": moved to end at the region's end";
    engineCommand(11, 0);
    EXPECT_EQ(status(), 0) << c.what;
    volcore::engineRevert();
  }
}

// The kind and the state an edit starts with, and how command 53 turns them.
TEST_F(EditPlacement, StatesAndProposedKinds) {
  sessiontest::Session session({disk_.path});
  engineCommand(9, 0);
  EXPECT_EQ(engineQuery(118), 9u);
  EXPECT_EQ(engineQuery(121), 5u) << "FAT12/16 is proposed";
  engineCommand(11, 0);

  ASSERT_EQ(selectPartition(1), 0);
  engineCommand(7, 0);
  EXPECT_EQ(engineQuery(118), 7u);
  EXPECT_EQ(engineQuery(121), 5u) << "the partition's own kind";
  engineCommand(53, 6);
  EXPECT_EQ(engineQuery(118), 53u) << "a reformat";
  EXPECT_EQ(engineQuery(121), 6u);
  engineCommand(11, 0);

  ASSERT_EQ(selectPartition(1), 0);
  engineCommand(8, 0);
  EXPECT_EQ(engineQuery(118), 8u);
  engineCommand(53, 0);
  EXPECT_EQ(engineQuery(118), 9u) << "a copy with another kind is a create";
  engineCommand(11, 0);

  engineCommand(11, 0);
  EXPECT_EQ(engineQuery(118), 0u);
  EXPECT_EQ(status(), 1) << "no edit";
}

// Command 84 from a second thread while an applied copy runs: status 8, no
// report, and the table on disk stays as it was.
TEST_F(EditPlacement, CancelDuringAppliedCopy) {
  const std::string before = stvtest::sfdisk_dump(disk_.path);
  static int calls;
  calls = 0;
  {
    sessiontest::Session session({disk_.path});
    engineCommand(40, 0);
    ASSERT_EQ(selectPartition(1), 0);
    engineCommand(8, 0);
    engineCommand(56, 8192);
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    engineCommand(11, 0);
    engineSetOverallProgressHook([](uint32_t, uint32_t) {
      if (calls++ == 1) std::thread([] { engineCommand(84, 1); }).join();
    });
    sessiontest::resetReports();
    volcore::engineRunQueued();
    EXPECT_GT(calls, 1) << "the cancel was sent";
    EXPECT_EQ(status(), 8);
    EXPECT_TRUE(sessiontest::reports().empty());
  }
  EXPECT_EQ(stvtest::sfdisk_dump(disk_.path), before);
}

// A letter outside 'C' to 'Z' takes the letter away, in an edit and outside one.
TEST_F(EditPlacement, LetterOutsideTheRangeRemovesTheLetter) {
  fryzo::set_volume(disk_.path, 512, {.letter = 'M'});
  sessiontest::Session session({disk_.path});
  for (bool inEdit : {true, false}) {
    ASSERT_EQ(selectPartition(1), 0);
    ASSERT_EQ(engineQuery(39), 'M') << inEdit;
    if (inEdit) engineCommand(7, 0);
    engineCommand(39, 'a');
    EXPECT_EQ(status(), 0) << inEdit;
    if (inEdit) engineCommand(11, 0);
    ASSERT_EQ(selectPartition(1), 0);
    EXPECT_EQ(engineQuery(39), 0x7Fu) << (inEdit ? "in an edit" : "outside an edit");
    volcore::engineRevert();
  }
}

}  // namespace

namespace {

// A logical partition gets an extended boot record one track before it; the
// applied chain reads back through sfdisk, and a FAT file system is made in it.
TEST(EditLogical, CreatedLogicalPartitionsFormAChain) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {{.start = 512, .size = 1536, .type = 0x83}});
  {
    sessiontest::Session session({disk.path});
    for (uint32_t start : {4096u, 8192u}) {
      engineCommand(40, 0);
      engineCommand(6, 0);
      engineCommand(31, 1);
      engineCommand(9, 0);
      engineCommand(68, 0);
      engineCommand(56, start);
      engineCommand(70, 2048);
      ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
      EXPECT_EQ(engineQuery(166), start) << "the extended boot record";
      EXPECT_EQ(engineQuery(167), 2048u);
      engineCommand(11, 0);
    }
    volcore::engineRunQueued();
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  ASSERT_EQ(after.partitions.size(), 4u) << stvtest::sfdisk_dump(disk.path);
  EXPECT_TRUE(after.partition(2).type == 0x05 || after.partition(2).type == 0x0F);
  EXPECT_EQ(after.partition(5).start, 4096u + 32);
  EXPECT_EQ(after.partition(5).size, 2048u - 32);
  EXPECT_EQ(after.partition(6).start, 8192u + 32);
  for (int n : {5, 6}) {
    SCOPED_TRACE(n);
    stvtest::expect_files(after.volume(n), FsKind::Fat12, {});
  }
}

}  // namespace

namespace {

// Relocation (command 71): a FAT volume left in free space gets its
// partition back, sized by its file system, without a sector being copied.
TEST(EditRelocation, FileSystemInFreeSpaceGetsItsPartitionBack) {
  stvtest::TempDir dir;
  const stvtest::Tree files = {stvtest::File("KEEP.TXT", pattern(30, 9))};
  const stvtest::DiskImage made = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 2048, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = files}}});
  stvtest::write_table(made.path, {});
  {
    sessiontest::Session session({made.path});
    engineCommand(40, 0);
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(9, 0);
    engineCommand(56, 2048);
    engineCommand(71, 1);
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_EQ(engineQuery(118), 0u) << "committed at once";
    ASSERT_EQ(selectPartition(1), 0);
    EXPECT_EQ(engineQuery(56), 2048u);
    EXPECT_EQ(engineQuery(70), 2048u) << "the file system's size";
    volcore::engineRunQueued();
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  const stvtest::DiskImage after = stvtest::read_table(made.path);
  ASSERT_EQ(after.partitions.size(), 1u) << stvtest::sfdisk_dump(made.path);
  EXPECT_EQ(after.partition(1).start, 2048u);
  EXPECT_EQ(after.partition(1).size, 2048u);
  EXPECT_EQ(after.partition(1).type, 0x01);
  stvtest::expect_files(after.volume(1), FsKind::Fat12, {files[0]});
}

}  // namespace

namespace {

// A copy onto another disk holds the same files under a new volume serial;
// the summary lists the copy with both snapshots before anything is applied.
TEST(EditCopy, FatPartitionOntoAnotherDisk) {
  stvtest::TempDir dir;
  const stvtest::Tree files = {stvtest::File("DIR/F.BIN", pattern(300, 4)), stvtest::File("G.TXT", "g")};
  const stvtest::DiskImage source = makeDisk(dir.file("a.img"), 4 << 20, {
      {.start = 512, .size = 3072, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = files}}});
  const stvtest::DiskImage dest = makeDisk(dir.file("b.img"), 8 << 20, {});
  {
    sessiontest::Session session({source.path, dest.path});
    engineCommand(6, 0);
    engineCommand(31, 2);
    const uintptr_t destNumber = engineQuery(30);
    engineCommand(40, 0);
    ASSERT_EQ(selectPartition(1), 0);
    engineCommand(8, 0);
    engineCommand(54, destNumber);
    engineCommand(56, 2048);
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    engineCommand(11, 0);

    engineCommand(90, 1);
    engineCommand(91, 0);
    ASSERT_EQ(engineQuery(199), 8u) << "one copy entry";
    EXPECT_GE(engineQuery(200), 1u);
    engineCommand(92, 0);
    EXPECT_EQ(engineQuery(56), 512u) << "before: the source";
    engineCommand(92, 1);
    EXPECT_EQ(engineQuery(56), 2048u) << "after: the copy";
    EXPECT_EQ(engineQuery(54), destNumber);
    engineCommand(91, 1);
    EXPECT_EQ(engineQuery(199), 0u) << "nothing else";
    engineCommand(90, 0);

    volcore::engineRunQueued();
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 1u) << stvtest::sfdisk_dump(dest.path);
  EXPECT_EQ(after.partition(1).start, 2048u);
  stvtest::expect_files(after.volume(1), FsKind::Fat12, files);
  EXPECT_NE(readSectors(dest.path, 2048, 1).substr(39, 4), readSectors(source.path, 512, 1).substr(39, 4))
      << "a copy gets a serial of its own";
}

}  // namespace

namespace {

// Refusals: each case starts on a fresh model and ends with the status it gives.
TEST_F(EditPlacement, RefusalsGiveTheirStatus) {
  sessiontest::Session session({disk_.path});
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uintptr_t>> commands;  // (code, argument); code 29 selects on disk 1
    uint8_t status;
  };
  const std::vector<Case> cases = {
      {"parameter without a partition", {{70, 1000}}, 7},
      {"copy without a partition", {{8, 0}}, 7},
      {"start inside another partition", {{9, 0}, {56, 1000}}, 2},
      {"extended type for the edit", {{29, 1}, {7, 0}, {46, 0x05}}, 17},
      {"label for a new partition without file system",
       {{9, 0}, {53, 0}, {56, 4096}, {70, 1024}, {29, 2}, {37, 0}}, 13},
  };
  const auto label = sessiontest::labelBlock("X", 11);
  for (const Case& c : cases) {
    volcore::engineRevert();
    engineCommand(6, 0);
    engineCommand(31, 1);
    for (auto [code, arg] : c.commands) {
      if (code == 37) arg = reinterpret_cast<uintptr_t>(label.data());
      engineCommand(code, arg);
    }
    EXPECT_EQ(status(), c.status) << c.what;
  }
}

// A refused parameter stays in the edit, so the journal must keep it too:
// what apply writes is the partition the model showed. A start refused
// inside a partition holds once that partition is deleted; a refusal after a
// good placement leaves that placement, which the commit makes.
TEST(EditRefusedParameter, ApplyWritesThePartitionTheModelShows) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uintptr_t>> commands;  // (code, argument); code 29 selects on disk 1
    uint32_t start, size;  // of the new partition
  };
  const std::vector<Case> cases = {
      {"start refused, then free", {{9, 0}, {56, 5120}, {29, 1}, {10, 0}, {36, 1}, {70, 2048}}, 5120, 2048},
      {"refusal after a placement", {{9, 0}, {56, 2048}, {70, 1024}, {56, 5120}}, 2048, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir dir;
    const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {{.start = 4096, .size = 4096, .type = 0x83}});
    {
      sessiontest::Session session({disk.path});
      engineCommand(40, 0);
      engineCommand(6, 0);
      engineCommand(31, 1);
      for (auto [code, arg] : c.commands) {
        engineCommand(code, arg);
        if (code == 56 && arg == 5120) {
          EXPECT_EQ(status(), 2) << "inside the partition";
        }
      }
      engineCommand(11, 0);
      engineCommand(6, 0);
      engineCommand(31, 1);
      engineCommand(33, c.start);
      ASSERT_EQ(engineQuery(56), c.start) << "the model";
      ASSERT_EQ(engineQuery(70), c.size);
      volcore::engineRunQueued();
      ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    }
    const stvtest::DiskImage after = stvtest::read_table(disk.path);
    bool found = false;
    for (const auto& p : after.partitions) found |= p.start == c.start && p.size == c.size;
    EXPECT_TRUE(found) << stvtest::sfdisk_dump(disk.path);
  }
}

// Deleting the partition of an open create edit drops the edit and the partition.
TEST_F(EditPlacement, DeletingTheEditedPartitionDropsTheEdit) {
  sessiontest::Session session({disk_.path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(9, 0);
  engineCommand(56, 4096);
  engineCommand(70, 1024);
  ASSERT_EQ(selectPartition(2), 0);
  ASSERT_EQ(engineQuery(172), 1u) << "the edit is on the current holder";
  const uintptr_t id = engineQuery(36);
  ASSERT_NE(id, 0u);
  engineCommand(10, 0);
  EXPECT_EQ(status(), 0);
  engineQuery(118);
  EXPECT_EQ(status(), 1) << "no edit";
  selectPartition(2);
  EXPECT_EQ(engineQuery(36), 0u) << "the partition is gone";
  ASSERT_EQ(selectPartition(1), 0);
  EXPECT_EQ(engineQuery(56), 512u) << "the other partition stays";
}

}  // namespace

namespace {

// Command 55: a copy takes the place, slot and size of another partition,
// which is deleted at once.
TEST(EditReplace, CopyTakesThePlaceOfAnotherPartition) {
  stvtest::TempDir dir;
  const stvtest::Tree files = {stvtest::File("R.TXT", pattern(20, 2))};
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = files}},
      {.start = 4096, .size = 4096, .type = 0x83},
  });
  {
    sessiontest::Session session({disk.path});
    ASSERT_EQ(selectPartition(2), 0);
    const uintptr_t replaced = engineQuery(36);
    engineCommand(40, 0);
    ASSERT_EQ(selectPartition(1), 0);
    engineCommand(8, 0);
    engineCommand(55, replaced);
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_EQ(engineQuery(166), 4096u);
    engineCommand(11, 0);
    ASSERT_EQ(selectPartition(2), 0) << "the copy is in the replaced partition's slot";
    EXPECT_NE(engineQuery(36), replaced);
    volcore::engineRunQueued();
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(disk.path);
  EXPECT_EQ(after.partition(2).start, 4096u);
  EXPECT_EQ(after.partition(2).type, 0x01);
  stvtest::expect_files(after.volume(2), FsKind::Fat12, {files[0]});
}

// A replacement the edit does not fit into is refused before anything goes:
// the partition stays in the model, after a replay of the journal (which
// keeps the refused command, as it keeps every refused parameter) and on the
// disk once the copy is applied where it was.
TEST(EditReplace, RefusedReplacementKeepsThePartition) {
  stvtest::TempDir dir;
  const stvtest::Tree files = {stvtest::File("R.TXT", pattern(600, 2))};
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = files}},
      {.start = 4096, .size = 128, .type = 0x83},
      {.start = 4224, .size = 2048, .type = 0x83},
  });
  constexpr uint32_t copyStart = 8192, copySize = 2048;
  {
    sessiontest::Session session({disk.path});
    ASSERT_EQ(selectPartition(2), 0);
    const uintptr_t replaced = engineQuery(36);
    engineCommand(40, 0);
    ASSERT_EQ(selectPartition(1), 0);
    engineCommand(8, 0);
    engineCommand(56, copyStart);
    engineCommand(70, copySize);
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    const uint32_t entries = volcore::journalCount();
    engineCommand(55, replaced);
    EXPECT_EQ(status(), 2) << "does not fit";
    EXPECT_EQ(volcore::journalCount(), entries + 1) << "journaled";
    EXPECT_EQ(engineQuery(166), copyStart) << "the edit stays where it was";
    auto replacedIsThere = [&] {
      engineCommand(6, 0);
      engineCommand(31, 1);
      engineCommand(33, 4096);
      return engineQuery(36) == replaced && engineQuery(70) == 128u;
    };
    EXPECT_TRUE(replacedIsThere());
    volcore::engineReplayJournal(0);
    EXPECT_TRUE(replacedIsThere()) << "after a replay";
    engineCommand(11, 0);
    volcore::engineRunQueued();
    ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  ASSERT_EQ(after.partitions.size(), 4u) << stvtest::sfdisk_dump(disk.path);
  bool kept = false, copied = false;
  for (const auto& p : after.partitions) {
    kept |= p.start == 4096 && p.size == 128 && p.type == 0x83;
    copied |= p.start == copyStart && p.size == copySize && p.type == 0x01;
  }
  EXPECT_TRUE(kept && copied) << stvtest::sfdisk_dump(disk.path);
}

}  // namespace

namespace {

// A FAT partition grown and shrunk where it lies: the file system follows.
TEST(EditFatInPlace, GrowThenShrink) {
  stvtest::TempDir dir;
  const stvtest::Tree files = {stvtest::File("S.BIN", pattern(120, 8)), stvtest::File("D/T.TXT", "t")};
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = files}}});
  for (uint32_t size : {6144u, 1536u}) {
    {
      sessiontest::Session session({disk.path});
      engineCommand(40, 0);
      ASSERT_EQ(selectPartition(1), 0);
      engineCommand(7, 0);
      engineCommand(70, size);
      ASSERT_EQ(status(), 0) << size << ": " << reinterpret_cast<const char*>(engineQuery(204));
      ASSERT_EQ(engineQuery(166), 512u) << size;
      engineCommand(11, 0);
      volcore::engineRunQueued();
      ASSERT_EQ(status(), 0) << size << ": " << reinterpret_cast<const char*>(engineQuery(204));
    }
    const stvtest::DiskImage after = stvtest::read_table(disk.path);
    ASSERT_EQ(after.partitions.size(), 1u);
    EXPECT_EQ(after.partition(1).start, 512u) << size;
    EXPECT_EQ(after.partition(1).size, size);
    SCOPED_TRACE(size);
    stvtest::expect_files(after.volume(1), FsKind::Fat12, files);
  }
}

}  // namespace

namespace {

// While a create edit is open, its partition can be selected (journaled as
// "the partition being edited"), retyped or deleted; apply does the same.
TEST(EditOpenCreate, PropertiesAndDeleteOfTheOpenEditReachTheDisk) {
  struct Case {
    const char* what;
    uint8_t code;
    uintptr_t arg;
    size_t partitions;  // on disk afterwards
  };
  for (const Case& c : {Case{"type", 46, 0x83, 2}, Case{"delete", 10, 0, 1}}) {
    stvtest::TempDir dir;
    const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {{.start = 512, .size = 1536, .type = 0x83}});
    {
      sessiontest::Session session({disk.path});
      engineCommand(40, 0);
      engineCommand(6, 0);
      engineCommand(31, 1);
      engineCommand(9, 0);
      engineCommand(56, 4096);
      engineCommand(70, 1024);
      ASSERT_EQ(selectPartition(2), 0) << c.what;
      ASSERT_EQ(engineQuery(172), 1u) << c.what;
      engineCommand(c.code, c.arg);
      ASSERT_EQ(status(), 0) << c.what;
      engineCommand(11, 0);
      volcore::engineRunQueued();
      ASSERT_EQ(status(), 0) << c.what << ": " << reinterpret_cast<const char*>(engineQuery(204));
    }
    const stvtest::DiskImage after = stvtest::read_table(disk.path);
    ASSERT_EQ(after.partitions.size(), c.partitions) << c.what << "\n" << stvtest::sfdisk_dump(disk.path);
    if (c.partitions == 2) {
      EXPECT_EQ(after.partition(2).type, c.arg) << c.what;
    }
  }
}

}  // namespace
