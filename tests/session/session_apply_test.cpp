// Edits through engineCommand only: undo and redo by replay, apply to the image, cancel from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fstream>

#include "engine/base/hooks.h"
#include "engine/command/labels.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace {

using namespace sessiontest;
using stvtest::FsKind;
using stvtest::FsSpec;

// Three FAT16 primaries (below 32 MiB, so type 0x04 as the engine keeps them).
stvtest::DiskImage MakeThreePartitions(const std::string& path) {
  return stvtest::make_disk(path, 32 << 20, {
      {.start = 2048, .size = 8192, .type = 0x04, .fs = FsSpec{.kind = FsKind::Fat16, .label = "DATA",
                                                               .files = {stvtest::File("A.TXT", "alpha")}}},
      {.start = 10240, .size = 8192, .type = 0x04, .fs = FsSpec{.kind = FsKind::Fat16, .label = "SECOND"}},
      {.start = 18432, .size = 8192, .type = 0x04, .fs = FsSpec{.kind = FsKind::Fat16, .label = "OTHER"}},
  });
}

// The journaled edits: one undo group each.
void SendEdits(const std::vector<uint8_t>& label) {
  engineCommand(40, 0);
  ASSERT_EQ(selectPartition(1), 0);
  engineCommand(2, 0);  // active
  engineCommand(40, 0);
  selectPartition(2);
  engineCommand(34, 1);  // hidden
  engineCommand(40, 0);
  selectPartition(3);
  engineCommand(46, 0x83);  // type
  engineCommand(40, 0);
  selectPartition(3);
  engineCommand(37, reinterpret_cast<uintptr_t>(label.data()));  // label
  engineCommand(40, 0);
  selectPartition(2);
  engineCommand(10, 0);  // delete
  ASSERT_EQ(engineQuery(88), 0u);
}

// The 11-byte label field of a FAT16 boot sector.
std::string BootSectorLabel(const std::string& image, uint64_t start) {
  std::ifstream in(image, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start * 512 + 43));
  std::string s(11, '\0');
  in.read(s.data(), 11);
  return s;
}

uint8_t TypeOf(int number) {
  selectPartition(number);
  return static_cast<uint8_t>(engineQuery(46));
}

// A replay without the summary rebuilds the same model and journals nothing
// again (the journal would grow under the replay and never end).
TEST(SessionApply, ModelReplayKeepsTheJournal) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeThreePartitions(dir.file("d.img"));
  Session session({disk.path});
  const auto label = labelBlock("NEWLBL", 11);
  SendEdits(label);
  const uint32_t entries = volcore::journalCount();
  volcore::engineReplayJournal(0);
  EXPECT_EQ(volcore::journalCount(), entries);
  engineCommand(105, 1);
  EXPECT_EQ(TypeOf(3), 0x83);
  selectPartition(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(engineQuery(37)), 6), "NEWLBL");
}

TEST(SessionApply, UndoTwiceRedoOnceThenApplyWritesTheRedoneEdits) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = MakeThreePartitions(dir.file("d.img"));
  const std::string before = stvtest::read_file(disk.volume(1), FsKind::Fat16, "A.TXT");
  Session session({disk.path});
  const auto label = labelBlock("NEWLBL", 11);
  SendEdits(label);
  // The model already shows every edit: partition 2 is gone.
  selectPartition(2);
  EXPECT_EQ(engineQuery(36), 0u);
  EXPECT_EQ(engineQuery(88), 7u);

  ASSERT_NE(volcore::engineStepJournalBack(), nullptr);
  ASSERT_NE(volcore::engineStepJournalBack(), nullptr);
  volcore::engineReplayJournal(1);
  // Selections are journaled and would drop the redo history: look with
  // journaling suppressed.
  engineCommand(105, 1);
  // Delete and label undone; type, hide and active still in effect.
  EXPECT_EQ(selectPartition(2), 0);
  EXPECT_EQ(engineQuery(34), 1u);
  EXPECT_EQ(TypeOf(3), 0x83);
  selectPartition(3);
  EXPECT_TRUE(volumeTextToString(nullptr, 0) == icu::UnicodeString(u"OTHER"));
  engineCommand(105, 0);

  ASSERT_NE(volcore::engineStepJournalForward(), nullptr);  // label redone
  volcore::engineReplayJournal(1);
  engineCommand(105, 1);
  selectPartition(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(engineQuery(37)), 6), "NEWLBL");
  selectPartition(2);
  EXPECT_EQ(engineQuery(88), 0u) << "the delete is still undone";
  engineCommand(105, 0);

  volcore::engineRunQueued();
  EXPECT_EQ(engineQuery(88), 0u);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(engineQuery(168), 0u) << "apply empties the journal";

  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  ASSERT_EQ(after.partitions.size(), 3u);
  EXPECT_TRUE(after.partition(1).bootable);
  EXPECT_EQ(after.partition(1).type, 0x04);
  EXPECT_EQ(after.partition(2).type, 0x14) << "hidden FAT16";
  EXPECT_EQ(after.partition(3).type, 0x83);
  EXPECT_EQ(after.partition(3).start, 18432u);
  EXPECT_TRUE(stvtest::check_fs(disk.volume(3), FsKind::Fat16).clean);
  EXPECT_EQ(BootSectorLabel(disk.path, 18432), "NEWLBL     ");
  EXPECT_EQ(stvtest::read_file(disk.volume(1), FsKind::Fat16, "A.TXT"), before);
}

}  // namespace
