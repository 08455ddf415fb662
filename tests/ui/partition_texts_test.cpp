// partition_texts_test.cpp --- kind names, partition texts, CHS on the current disk, undo and redo steps
#include <string>

#include <gtest/gtest.h>

#include "engine/command/journal.h"
#include "engine/command/labels.h"
#include "engine/command/session.h"
#include "generic/iface.h"
#include "tests/session/session_fixture.h"
#include "tests/ui/ui_catalogue.h"
#include "tests/ui/widget_disks.h"
#include "ui/widgets/disk_geometry.h"
#include "ui/widgets/journal_step.h"
#include "ui/widgets/partition_texts.h"

namespace {

using namespace sessiontest;

std::string utf8(const FXWString& s) { return s.toUtf8(); }
std::string utf8(const char16_t* s) { return FXWString(s).toUtf8(); }

class PartitionTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::install_ui_catalogue();
    // Types and kinds are related only once the file-system modules are in.
    static const bool registered = (volcore::registerFileSystems(), true);
    (void)registered;
  }
};

TEST_F(PartitionTexts, KindNames) {
  const struct {
    int kind, hint;
    const char* name;
  } cases[] = {
      {0, 16, "None"}, {1, 16, "ReiserFS"}, {2, 16, "Ext3"},   {3, 16, "Ext2"},         {4, 16, "NTFS"},
      {5, 16, "FAT16"}, {5, 12, "FAT12"},   {6, 16, "FAT32"}, {7, 16, "Linux Swap"},   {8, 16, "Unknown"},
      {-1, 16, "Unknown"}, {255, 16, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8(fileSystemName(c.kind, c.hint)), c.name) << c.kind << "/" << c.hint;
}

TEST_F(PartitionTexts, TypeAndKindTexts) {
  int unnamed = -1;
  for (int t = 1; t < 256 && unnamed < 0; ++t)
    if (partitionTypeString(static_cast<uint8_t>(t)).isEmpty()) unnamed = t;
  ASSERT_GT(unnamed, 0);
  char unnamedText[8];
  std::snprintf(unnamedText, sizeof unnamedText, "0x%x", unnamed);

  EXPECT_EQ(utf8(partitionTypeNumberText(0x07)), "0x7 (NTFS, HPFS)");
  EXPECT_EQ(utf8(partitionTypeNumberText(0xA5)), "0xa5 (FreeBSD, BSD/386)");
  EXPECT_EQ(utf8(partitionTypeNumberText(static_cast<uint8_t>(unnamed))), unnamedText);

  const struct {
    uint8_t type, kind;
    std::string text;
  } cases[] = {
      {0x0B, 6, "FAT32"},
      {0x0C, 6, "FAT32 (LBA)"},
      {0x0E, 5, "FAT16 (LBA)"},
      {0x06, 5, "FAT16"},
      {0x83, 3, "Ext2"},
      {0x83, 2, "Ext3"},
      {0x83, 1, "ReiserFS"},
      {0x82, 7, "Linux Swap"},
      // The type and the file system disagree.
      {0x07, 6, "FS: FAT32 Partition: 0x7 (NTFS, HPFS)"},
      // A known type without a recognised file system.
      {0x07, 0, "FS: None Partition: 0x7 (NTFS, HPFS)"},
      {0xA5, 0, "0xa5 (FreeBSD, BSD/386)"},
      {static_cast<uint8_t>(unnamed), 0, unnamedText},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8(partitionKindText(c.type, c.kind)), c.text) << int(c.type) << "/" << int(c.kind);
}

TEST_F(PartitionTexts, HardDiskLetters) {
  for (int c = 0; c < 256; ++c) EXPECT_EQ(isHardDiskLetter(static_cast<uint8_t>(c)), c >= 'C' && c <= 'Z') << c;
}

class EngineHelpers : public PartitionTexts {
 protected:
  void SetUp() override {
    disk_ = widgettest::makeMixedDisk(dir_.file("mixed.img"));
    session_ = std::make_unique<Session>(std::vector<std::string>{disk_.path});
  }
  void TearDown() override { session_.reset(); }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<Session> session_;
};

TEST_F(EngineHelpers, SectorToChsUsesThePartitionsDiskAndKeepsThePosition) {
  ASSERT_EQ(selectPartition(5), 0);
  const uint32_t sectors = static_cast<uint32_t>(engineQuery(193));
  const uint32_t heads = static_cast<uint32_t>(engineQuery(192)) + 1;
  ASSERT_GT(sectors, 0u);
  const uintptr_t object = engineQuery(35);
  const uintptr_t disk = engineQuery(30);

  const uint32_t sector = 83968 + 12345;
  const volcore::ChsAddress chs = sectorToChsOnCurrentDisk(sector);
  EXPECT_EQ(chs.cylinder, sector / (sectors * heads));
  EXPECT_EQ(chs.head, sector % (sectors * heads) / sectors);
  EXPECT_EQ(chs.sector, sector % (sectors * heads) % sectors + 1);
  EXPECT_EQ(engineQuery(30), disk);
  EXPECT_EQ(engineQuery(35), object);

  // Without a partition there is no geometry: the zero address, no division.
  engineCommand(35, 0);
  const volcore::ChsAddress none = sectorToChsOnCurrentDisk(sector);
  EXPECT_EQ(none, (volcore::ChsAddress{0, 0, 0}));
}

// The type byte of partition 2, read without adding to the journal.
uint8_t typeOfSecond() {
  engineCommand(105, 1);
  selectPartition(2);
  const auto type = static_cast<uint8_t>(engineQuery(46));
  engineCommand(105, 0);
  return type;
}

TEST_F(EngineHelpers, UndoAndRedoStepsReplayTheJournalAndDropPendingOperations) {
  // Two groups: 0x07 -> 0x83 -> 0xA5.
  for (uint8_t type : {0x83, 0xA5}) {
    engineCommand(40, 0);
    selectPartition(2);
    engineCommand(46, type);
    ASSERT_EQ(status(), 0);
  }
  ASSERT_EQ(typeOfSecond(), 0xA5);
  // A replay of its own leaves the summary of pending operations behind.
  volcore::engineReplayJournal(1);
  ASSERT_GT(engineQuery(201), 0u);

  // Each step replays the journal up to the cursor and leaves no pending operation.
  const struct {
    bool forward, whole;
    uint8_t type;
  } steps[] = {
      {false, false, 0x83},
      {false, false, 0x07},
      // At the journal's start the cursor stays; the replay and the clearing happen all the same.
      {false, false, 0x07},
      {true, false, 0x83},
      {true, true, 0xA5},
      {false, true, 0x07},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "forward " << step.forward << ", whole " << step.whole);
    refreshDiskList(step.forward, step.whole);
    EXPECT_EQ(engineQuery(201), 0u);
    EXPECT_EQ(typeOfSecond(), step.type);
  }
}

}  // namespace
