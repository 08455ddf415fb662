// Create, move, resize, delete and property edits through the command
// interface only; undo, redo and apply onto a disk image checked by sfdisk,
// fsck.fat and by comparing the moved data.
#include <gtest/gtest.h>

#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/session_fixture.h"

namespace {

using namespace edittest;
using sessiontest::selectPartition;
using stvtest::FsKind;
using stvtest::FsSpec;

const std::string kAlpha(3000, 'a');
const std::string kBeta = pattern(40, 7);

// P1: FAT12 with files; P2: raw data (type 0xDA, no file system); P3: an empty 0x83.
struct Layout {
  stvtest::TempDir dir;
  stvtest::DiskImage disk;
  std::string raw = pattern(2048, 3);
  Layout() {
    disk = makeDisk(dir.file("d.img"), 8 << 20, {
        {.start = 512, .size = 2048, .type = 0x01,
         .fs = FsSpec{.kind = FsKind::Fat12, .label = "DATA",
                      .files = {stvtest::File("A.TXT", kAlpha), stvtest::File("DIR/B.BIN", kBeta)}}},
        {.start = 3072, .size = 2048, .type = 0xDA},
        {.start = 15360, .size = 1024, .type = 0x83},
    });
    writeSectors(disk.path, 3072, raw);
  }
};

void Group() { engineCommand(40, 0); }

using sessiontest::status;

// Every edit, one undo group each; each step must succeed in the model.
void SendEdits(const std::vector<uint8_t>& label) {
  Group();  // raw move to an overlapping place (kind 0 is a sector copy)
  ASSERT_EQ(selectPartition(2), 0);
  engineCommand(7, 0);
  ASSERT_EQ(engineQuery(121), 0u) << "a partition without file system is copied raw";
  engineCommand(56, 4096);
  ASSERT_EQ(status(), 0);
  engineCommand(11, 0);
  ASSERT_EQ(status(), 0);

  Group();  // raw grow in place
  ASSERT_EQ(selectPartition(2), 0);
  ASSERT_EQ(engineQuery(56), 4096u);
  engineCommand(7, 0);
  engineCommand(70, 3072);
  ASSERT_EQ(status(), 0);
  engineCommand(11, 0);

  Group();  // FAT move and resize into free space
  ASSERT_EQ(selectPartition(1), 0);
  engineCommand(7, 0);
  ASSERT_EQ(engineQuery(121), 5u);
  engineCommand(56, 8192);
  engineCommand(70, 4096);
  ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  engineCommand(11, 0);

  Group();  // new FAT partition
  engineCommand(9, 0);
  engineCommand(68, 1);
  engineCommand(56, 12800);
  engineCommand(70, 1024);
  ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  engineCommand(11, 0);

  Group();  // active and label
  ASSERT_EQ(selectPartition(1), 0);
  engineCommand(2, 0);
  engineCommand(37, reinterpret_cast<uintptr_t>(label.data()));
  ASSERT_EQ(status(), 0);

  Group();  // hidden and type
  ASSERT_EQ(selectPartition(1), 0);
  engineCommand(34, 1);
  ASSERT_EQ(selectPartition(2), 0);
  engineCommand(46, 0x83);
  ASSERT_EQ(status(), 0);

  Group();  // delete
  ASSERT_EQ(selectPartition(3), 0);
  engineCommand(10, 0);
  ASSERT_EQ(status(), 0);

  Group();  // delete, to be undone
  ASSERT_EQ(selectPartition(2), 0);
  engineCommand(10, 0);
  ASSERT_EQ(status(), 0);
}

TEST(EditLayout, EditsUndoneRedoneAndAppliedReachTheDisk) {
  Layout l;
  sessiontest::Session session({l.disk.path});
  const auto label = sessiontest::labelBlock("NEWLBL", 11);
  SendEdits(label);
  if (HasFatalFailure()) return;
  selectPartition(2);
  ASSERT_EQ(engineQuery(36), 0u) << "the model shows the last delete";

  ASSERT_NE(volcore::engineStepJournalBack(), nullptr);
  ASSERT_NE(volcore::engineStepJournalBack(), nullptr);
  volcore::engineReplayJournal(1);
  // (Selecting now would be journaled and cut the redo history.)
  volcore::engineStepJournalForward();
  volcore::engineReplayJournal(1);
  ASSERT_EQ(selectPartition(2), 0);
  EXPECT_EQ(engineQuery(56), 4096u);
  EXPECT_EQ(engineQuery(70), 3072u);
  selectPartition(3);
  EXPECT_EQ(engineQuery(36), 0u) << "the first delete is redone";

  sessiontest::resetReports();
  volcore::engineRunQueued();
  ASSERT_EQ(status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  EXPECT_TRUE(sessiontest::reports().empty());

  const stvtest::DiskImage after = stvtest::read_table(l.disk.path);
  ASSERT_EQ(after.partitions.size(), 3u) << stvtest::sfdisk_dump(l.disk.path);
  const stvtest::Partition& fat = after.partition(1);
  EXPECT_EQ(fat.start, 8192u);
  EXPECT_EQ(fat.size, 4096u);
  EXPECT_EQ(fat.type, 0x11) << "hidden FAT12";
  EXPECT_TRUE(fat.bootable);
  const stvtest::Partition& raw = after.partition(2);
  EXPECT_EQ(raw.start, 4096u);
  EXPECT_EQ(raw.size, 3072u);
  EXPECT_EQ(raw.type, 0x83);
  const stvtest::Partition& fresh = after.partition(4);
  EXPECT_EQ(fresh.start, 12800u);
  EXPECT_EQ(fresh.size, 1024u);
  EXPECT_EQ(fresh.type, 0x01);

  EXPECT_TRUE(readSectors(l.disk.path, 4096, 2048) == l.raw) << "moved raw data";
  stvtest::expect_files(after.volume(1), FsKind::Fat12,
                        {stvtest::File("A.TXT", kAlpha), stvtest::File("DIR/B.BIN", kBeta)});
  EXPECT_EQ(readSectors(l.disk.path, 8192, 1).substr(43, 11), "NEWLBL     ");
  stvtest::expect_files(after.volume(4), FsKind::Fat12, {});
}

}  // namespace
