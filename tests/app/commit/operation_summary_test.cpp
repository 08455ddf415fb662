// The pending-operations list shown before a commit: paragraphs from the
// engine's pending edits and image steps over sfdisk images, weights scaled to
// 16 bits, and the cursor the commit moves along them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commit/operation_summary.h"
#include "app/wizard/wizard_finish.h"
#include "library/message_catalog.h"
#include "engine/command/session.h"
#include "engine/exec/image_exec.h"
#include "library/locale_format.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/windows_flavour.h"
#include "tests/ui/ui_catalogue.h"

namespace {

using stvtest::FsKind;
using stvtest::FsSpec;

// Checks the list of operations shown before a commit, first with hand-made entries, then with
// edits, copies and image steps scheduled in an engine session over disk image files. fill builds
// a list directly, while collectPendingOperations replaces it with what the engine has pending.
// Both leave their results in the same globals: the list, the count, the scale, the total weight
// and the cursor. Because these outlive a test, the fixture clears the list after each one. The
// last test covers the names and the note that the finish report adds for partitions stored sector
// by sector.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (OperationSummary* e = pendingOperationList.first; e != nullptr; e = e->next) out.push_back(e->text.toUtf8());
  return out;
}

class OperationSummaryList : public ::testing::Test {
 protected:
  void SetUp() override {
    stvtest::install_ui_catalogue();
    // A fatal failure here makes the test framework skip the test body, so no text is compared
    // without the locale formats.
    ASSERT_TRUE(initLocaleFormats());
  }
  void TearDown() override { clearOperationSummaryList(pendingOperationList); }

  // Entries with these weights and a count placeholder, as a collection leaves them.
  void fill(const std::vector<uint32_t>& weights) {
    // Clearing first lets a test call fill more than once; the entries of the earlier call are
    // deleted and not left in front of the new ones.
    clearOperationSummaryList(pendingOperationList);
    uint64_t sum = 0;
    for (uint32_t w : weights) {
      // The list takes over the entry, and clearOperationSummaryList deletes it.
      auto* e = new OperationSummary;
      e->text = FXWString(u"of %??");
      e->weight = w;
      insertSummaryAfter(pendingOperationList, e);
      sum += w;
    }
    summaryCount = static_cast<uint32_t>(weights.size());
    // The list is finished with the unscaled sum, kept in 64 bits so that adding 32-bit weights
    // cannot wrap.
    finishSummaryList(sum);
    // Position 0 means no current entry, so the first step forward lands on the first entry.
    seekSummary(0);
  }

  std::vector<uint32_t> weights() {
    std::vector<uint32_t> out;
    for (OperationSummary* e = pendingOperationList.first; e != nullptr; e = e->next) out.push_back(e->weight);
    return out;
  }
};

// The total has to fit in 16 bits. 65000 + 535 = 65535 just fits and keeps scale 1. With 536 the
// sum is 65536, so the scale becomes 2 and the weights are halved to 32500 and 268, which makes a
// total of 32768.
TEST_F(OperationSummaryList, WeightsScaledToSixteenBits) {
  fill({65000, 535});
  EXPECT_EQ(summaryScale, 1u);
  EXPECT_EQ(weights(), (std::vector<uint32_t>{65000, 535}));
  EXPECT_EQ(summaryTotalWeight, 65535u);
  fill({65000, 536});
  EXPECT_EQ(summaryScale, 2u);
  EXPECT_EQ(weights(), (std::vector<uint32_t>{32500, 268}));
  EXPECT_EQ(summaryTotalWeight, 32768u);
  EXPECT_EQ(texts(), (std::vector<std::string>{"of 2", "of 2"}));
}

// The weight before the cursor is the sum of the entries ahead of the current one, without its
// own. With 10, 20 and 30 it is 0 on the first entry, 10 on the second and 30 on the third.
// Positions count from 1, and a seek past the end, such as 9, stops at the last entry.
TEST_F(OperationSummaryList, CursorStepsAndSeeks) {
  fill({10, 20, 30});
  EXPECT_EQ(summaryCurrent, nullptr);
  stepSummaryForward();
  EXPECT_EQ(summaryCurrent, pendingOperationList.first);
  EXPECT_EQ(summaryIndex, 1u);
  EXPECT_EQ(summaryWeightBefore, 0u);
  stepSummaryForward();
  stepSummaryForward();
  EXPECT_EQ(summaryIndex, 3u);
  EXPECT_EQ(summaryWeightBefore, 30u);
  // Past the last entry the cursor stays on it.
  stepSummaryForward();
  EXPECT_EQ(summaryCurrent, pendingOperationList.last);
  EXPECT_EQ(summaryIndex, 3u);
  EXPECT_EQ(summaryWeightBefore, 30u);
  seekSummary(2);
  EXPECT_EQ(summaryIndex, 2u);
  EXPECT_EQ(summaryWeightBefore, 10u);
  EXPECT_EQ(summaryCurrent->weight, 20u);
  stepSummaryBack();
  stepSummaryBack();
  EXPECT_EQ(summaryIndex, 1u) << "the first entry is as far back as a step goes";
  seekSummary(9);
  EXPECT_EQ(summaryIndex, 3u);
  seekSummary(0);
  EXPECT_EQ(summaryCurrent, nullptr);
  EXPECT_EQ(summaryWeightBefore, 0u);
  // An emptied list leaves no cursor on a deleted entry.
  seekSummary(2);
  clearOperationSummaryList(pendingOperationList);
  EXPECT_EQ(summaryCurrent, nullptr);
  EXPECT_EQ(summaryIndex, 0u);
  EXPECT_EQ(pendingOperationList.first, nullptr);
  EXPECT_EQ(pendingOperationList.last, nullptr);
}

class PendingOperations : public OperationSummaryList {
 protected:
  void SetUp() override {
    OperationSummaryList::SetUp();
    // The disk has 32 MiB, or 65536 sectors of 512 bytes. Each partition takes 8192 of them, which
    // is 4 MiB, and the second starts where the first ends: 2048 + 8192 = 10240.
    disk_ = stvtest::make_disk(dir_.file("disk.img"), 32 << 20, {
        {.start = 2048, .size = 8192, .type = 0x04, .fs = FsSpec{.kind = FsKind::Fat16, .label = "DATA"}},
        {.start = 10240, .size = 8192, .type = 0x04, .fs = FsSpec{.kind = FsKind::Fat16, .label = "SECOND"}},
    });
    // The session is given the path of the image, so the image has to be made first.
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
  }
  // The list is cleared and the session ended here, before the fixture's members go, so the
  // session is closed while its disk image and directory still exist.
  void TearDown() override {
    OperationSummaryList::TearDown();
    session_.reset();
  }
  // The names carry no letters: the NT stand-in gives these partitions none.
  stvtest::WindowsFlavour flavour_{"nt"};
  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
};

TEST_F(PendingOperations, EmptyScheduleGivesNoEntries) {
  // An old entry is put in on purpose: collecting from an empty schedule must remove it and reset
  // the count and the total weight.
  fill({5});
  collectPendingOperations(0, false);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(summaryCount, 0u);
  EXPECT_EQ(summaryTotalWeight, 0u);
  EXPECT_EQ(summaryCurrent, nullptr);
  // With entries present this call ends on the first one, as the whole-disk test shows. With none
  // the index has to stay at 0.
  collectPendingOperations(1, true);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(summaryIndex, 0u);
}

TEST_F(PendingOperations, EditsListedInOrderAndNumbered) {
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  engineCommand(2, 0);  // active
  // The partition is selected anew before each edit, also when it is the same one as before.
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  engineCommand(46, 0x83);
  ASSERT_EQ(sessiontest::selectPartition(2), 0);
  engineCommand(10, 0);  // delete
  ASSERT_EQ(engineQuery(88), 0u);

  collectPendingOperations(0, false);
  const std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(summaryCount, 3u);
  const char* names[] = {"Setting active partition", "Changing partition type", "Deleting partition"};
  for (size_t i = 0; i < 3; ++i) {
    // Searching backwards from position 0 can match only at the start of the text, so the numbered
    // heading must come first.
    EXPECT_EQ(t[i].rfind("Operation " + std::to_string(i + 1) + " of 3\n", 0), 0u) << t[i];
    EXPECT_NE(t[i].find(names[i]), std::string::npos) << t[i];
    EXPECT_EQ(t[i].find("%??"), std::string::npos) << t[i];
    EXPECT_NE(t[i].find("Hard disk:\t"), std::string::npos) << t[i];
  }
  // Types are shown in decimal: the partition was made with type 0x04, shown as 4, and the new
  // type 0x83 is 8 * 16 + 3 = 131.
  EXPECT_NE(t[1].find("Type:\t4(FAT16 (<32M))\nNew type:\t131(Linux native)\nFile system:\tFAT16\n"
                     "Volume label:\tDATA"), std::string::npos) << t[1];
  // Setting the active partition changes neither the type nor the place, so its paragraph has no
  // line for either.
  EXPECT_EQ(t[0].find("New type:"), std::string::npos) << t[0];
  EXPECT_EQ(t[0].find("Beginning cylinder"), std::string::npos) << t[0];
  uint32_t total = 0;
  // The weights that the entries carry must add up to the published total.
  for (OperationSummary* e = pendingOperationList.first; e != nullptr; e = e->next) total += e->weight;
  EXPECT_EQ(total, summaryTotalWeight);
  EXPECT_EQ(summaryCurrent, nullptr);
  EXPECT_EQ(engineQuery(90), 0u) << "the listing mode is left";
}

TEST_F(PendingOperations, WholeDiskImageSteps) {
  volcore::registerImageExecution();
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(78, 1);
  collectPendingOperations(1, true);
  const std::vector<std::string> t = texts();
  // One entry is for the partition structure and one for each of the two partitions.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NE(t[0].find("Operation 1 of 3\n"), std::string::npos);
  EXPECT_EQ(t[0], "Operation 1 of 3\n<tabpoint value=20><bold>Saving partition structure\n</bold>"
                  "<indent value=4>Hard disk:\t1</indent>\n");
  EXPECT_NE(t[1].find("Creating partition image"), std::string::npos);
  EXPECT_NE(t[2].find("Operation 3 of 3\n"), std::string::npos);
  EXPECT_NE(t[2].find("Creating partition image"), std::string::npos);
  // The 8192 sectors of 512 bytes make the 4 MB shown, and a cluster of 0.5 KB is a single sector.
  EXPECT_NE(t[2].find("Volume label:\tSECOND\nSize:\t4 MB\nCluster size:\t0.5 KB\n"), std::string::npos) << t[2];
  EXPECT_EQ(summaryIndex, 1u);
  EXPECT_EQ(summaryCurrent, pendingOperationList.first);
  EXPECT_EQ(engineQuery(79), 0u) << "the listing mode is left";
}

// A copy on its own disk moves the start cylinder; a copy onto another disk
// names both disks instead.
TEST_F(OperationSummaryList, CopiesOnTheSameAndOntoAnotherDisk) {
  // The directory is declared before the session, so at the end of the test the session is
  // destroyed first and its image files are still there.
  stvtest::TempDir dir;
  const stvtest::DiskImage source = stvtest::make_disk(dir.file("a.img"), 32 << 20, {
      {.start = 2048, .size = 8192, .type = 0x04, .fs = FsSpec{.kind = FsKind::Fat16, .label = "DATA"}}});
  const stvtest::DiskImage other = stvtest::make_disk(dir.file("b.img"), 32 << 20, {});
  sessiontest::Session session({source.path, other.path});
  engineCommand(6, 0);
  engineCommand(31, 2);
  const uintptr_t otherDisk = engineQuery(30);
  // Zero stands for a copy that stays on its own disk, for which the command that takes a target
  // disk is left out. The second round names the other disk, so the two entries come out in this
  // order.
  for (uintptr_t target : {uintptr_t{0}, otherDisk}) {
    engineCommand(40, 0);
    ASSERT_EQ(sessiontest::selectPartition(1), 0);
    engineCommand(8, 0);
    if (target != 0) engineCommand(54, target);
    engineCommand(56, 40960);
    ASSERT_EQ(sessiontest::status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
    engineCommand(11, 0);
  }
  collectPendingOperations(0, false);
  const std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 2u);
  // The line break straight after the 1 matters: a copy within one disk must show no arrow to a
  // second one.
  EXPECT_NE(t[0].find("<bold>Copying partition\n</bold><indent value=4>Hard disk:\t1\n"), std::string::npos) << t[0];
  EXPECT_NE(t[0].find("Beginning cylinder:\t"), std::string::npos) << t[0];
  EXPECT_NE(t[1].find("Hard disk:\t1 -> 2\n"), std::string::npos) << t[1];
  EXPECT_EQ(t[1].find("Beginning cylinder"), std::string::npos) << t[1];
}

// Root entries are the fixed root directory of FAT12/16: a copy of ext3 at
// a larger size (whose record holds free i-nodes in that place) shows no
// such line; a FAT16 copy whose root directory changes still does.
TEST_F(OperationSummaryList, RootEntriesOnlyForFat16) {
  stvtest::TempDir dir;
  const stvtest::DiskImage source = stvtest::make_disk(dir.file("a.img"), 32 << 20, {
      {.start = 2048, .size = 8192, .fs = FsSpec{.kind = FsKind::Ext3}},
      {.start = 10240, .size = 8192, .fs = FsSpec{.kind = FsKind::Fat16, .extra_args = {"-r", "1024"}}}});
  const stvtest::DiskImage other = stvtest::make_disk(dir.file("b.img"), 64 << 20, {});
  sessiontest::Session session({source.path, other.path});
  engineCommand(6, 0);
  engineCommand(31, 2);
  const uintptr_t otherDisk = engineQuery(30);
  // Partition 1 holds ext3 and partition 2 holds FAT16, so the first entry must lack the root
  // directory line and the second must have it.
  for (int number : {1, 2}) {
    engineCommand(40, 0);
    ASSERT_EQ(sessiontest::selectPartition(number), 0);
    engineCommand(8, 0);
    engineCommand(54, otherDisk);
    engineCommand(56, 2048);
    engineCommand(70, 40960);
    engineCommand(11, 0);
    ASSERT_EQ(sessiontest::status(), 0) << reinterpret_cast<const char*>(engineQuery(204));
  }
  collectPendingOperations(0, false);
  const std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NE(t[0].find("File system:\tExt3\n"), std::string::npos) << t[0];
  EXPECT_EQ(t[0].find("Root entries"), std::string::npos) << t[0];
  EXPECT_NE(t[1].find("File system:\tFAT16\n"), std::string::npos) << t[1];
  // The source was formatted with "-r 1024", and the copy is listed with 512 entries, so the line
  // shows both numbers.
  EXPECT_NE(t[1].find("Root entries:\t1024 -> 512\n"), std::string::npos) << t[1];
}

// The finish report of an image names each partition stored sector by
// sector as the disk maps show it, in a paragraph before its closing line.
// Naming one leaves the engine's computer, disk and object as they were.
TEST_F(PendingOperations, FinishReportNamesThePartitionsStoredSectorBySector) {
  // Takes the three engine values that naming a partition must leave alone, so that one comparison
  // before and after covers them all.
  auto selection = [] { return std::vector<uintptr_t>{engineQuery(27), engineQuery(30), engineQuery(35)}; };
  std::vector<FXWString> names;
  // Both partitions are tried, so a name that always left the same partition selected would be
  // noticed in at least one round.
  for (int number : {1, 2}) {
    ASSERT_EQ(sessiontest::selectPartition(number), 0);
    const std::vector<uintptr_t> selected = selection();
    names.push_back(partitionReportName(static_cast<uint32_t>(engineQuery(36))));
    EXPECT_EQ(selection(), selected) << "computer, disk and object after naming partition " << number;
  }
  EXPECT_EQ(names[0].toUtf8(), "Hard disk 1, partition 1: DATA FAT16");
  EXPECT_EQ(names[1].toUtf8(), "Hard disk 1, partition 2: SECOND FAT16");
  const FXWString report(messageText(211));
  const std::string noted = withSectorModeNote(report, names).toUtf8();
  // The searched text runs across line breaks, so it also fixes the order of the names and that
  // each stands on its own line below the heading.
  const size_t note = noted.find("sector by sector:\nHard disk 1, partition 1: DATA FAT16\nHard disk 1, partition 2");
  ASSERT_NE(note, std::string::npos) << noted;
  EXPECT_LT(noted.find("intact."), note);
  EXPECT_GT(noted.find("Press <bold>Exit</bold>"), note) << "the closing line stays last";
  // Without names the report comes back unchanged, with no empty heading.
  EXPECT_EQ(withSectorModeNote(report, {}).toUtf8(), report.toUtf8());
}

}  // namespace
