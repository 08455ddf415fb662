// explore_logic_test.cpp --- exploring and unplugging without a display: letters, progress, the unplug page
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/explore/dismount_select_item.h"
#include "app/explore/explore_letters.h"
#include "app/explore/explore_progress.h"
#include "app/explore/explore_schedules.h"
#include "library/endian.h"
#include "library/locale_format.h"
#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"
#include "tests/ui/headless_app.h"

namespace {

using namespace FX;

// Checks the logic behind giving drive letters and unplugging drives, from plain masks and byte
// records up to a list widget that is never shown. A letter mask holds A in bit 0, so C is 4. The
// first tests pass hand-built masks, counts and record tables straight to the functions; the
// UnplugList tests publish attached disks, reload the list and compare its rows with a drive
// table. Selections travel both ways between list and table, and an all-zero record marks where
// the table ends.
constexpr uint32_t bit(char letter) { return 1u << (letter - 'A'); }

// Fields that are not written stay zero, and a label is cut at 64 bytes, so one that fills the
// field has no terminator. The label is passed as raw bytes because its encoding depends on the
// kind: the schedule test uses UTF-16LE for kind 4 and single bytes for kind 5.
DeviceRecord device(uint32_t letters, uint64_t bytes, uint32_t kind, const std::vector<uint8_t>& label) {
  DeviceRecord r{};
  le::put32(&r[VB_DEVICE_SIZE], VB_DEVICE_RECORD_SIZE);
  le::put32(&r[VB_DEVICE_LETTERS], letters);
  le::put64(&r[VB_DEVICE_BYTES], bytes);
  le::put32(&r[VB_DEVICE_KIND], kind);
  for (size_t i = 0; i < label.size() && i < 64; ++i) r[VB_DEVICE_LABEL + i] = label[i];
  return r;
}

std::vector<uint8_t> utf16le(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

class ExploreLogic : public ::testing::Test {
 protected:
  // GoogleTest runs this once per suite, so it runs again for UnplugList, which inherits it. The
  // locale formats must be ready before a test compares formatted text.
  static void SetUpTestSuite() {
    stvtest::headless_app();
    ASSERT_TRUE(initLocaleFormats());
  }
};

// C, D and F in use must give E: the lowest gap counts, not the letter after the highest one used.
// The last mask also sets the bits above Z, and the answer must still be 0.
TEST_F(ExploreLogic, LettersAreGivenFromCUpwardNeverAOrB) {
  struct Case {
    uint32_t used;
    uint32_t given;
  } cases[] = {
      {0, bit('C')},
      {bit('A') | bit('B'), bit('C')},
      {bit('C') | bit('D') | bit('F'), bit('E')},
      {bit('Z') - bit('C'), bit('Z')},               // C to Y taken
      {(bit('Z') << 1) - bit('C'), 0},               // C to Z taken, A and B free
      {0xFFFFFFFFu & ~(bit('A') | bit('B')), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lowestFreeLetter(c.used), c.given) << std::hex << c.used;
}

TEST_F(ExploreLogic, LetterBoxOffersFreeLettersAndThePartitionsOwn) {
  // B is free here yet must not be offered. That leaves F to Y, 20 letters, plus the partition's
  // own D and the "Do not mount" entry: 22 choices, with D at index 1.
  const uint32_t used = bit('A') | bit('C') | bit('D') | bit('E') | bit('Z');
  int selected = -1;
  std::vector<FXWString> choices = letterChoices(used, bit('D'), selected);
  ASSERT_GE(choices.size(), 3u);
  EXPECT_EQ(choices[0].toUtf8(), "Do not mount");
  EXPECT_EQ(choices[1].toUtf8(), "D:") << "its own letter, though in use";
  EXPECT_EQ(choices[2].toUtf8(), "F:") << "C: and E: are taken";
  EXPECT_EQ(choices.back().toUtf8(), "Y:");
  EXPECT_EQ(choices.size(), 1u + 1u + 20u) << "D and F to Y";
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(letterChoiceMask(choices, 1), bit('D'));
  EXPECT_EQ(letterChoiceMask(choices, 2), bit('F'));
  EXPECT_EQ(letterChoiceMask(choices, 0), 0u) << "Do not mount";
  // An index past the end yields 0, the same mask as "Do not mount".
  EXPECT_EQ(letterChoiceMask(choices, 99), 0u);

  choices = letterChoices(used, 0, selected);
  EXPECT_EQ(selected, 0) << "without a letter, Do not mount";
  EXPECT_EQ(choices[1].toUtf8(), "F:");
}

TEST_F(ExploreLogic, ProgressNamesTheNextDriveAndEndsHidden) {
  // The text counts from one while done counts from zero, so done 1 of 3 names partition 2. The
  // percentage is cut, not rounded up: 100 / 3 gives 33. A total of 0 must finish without dividing
  // by it, and done 5 of 3 must stay at 100.
  struct Case {
    bool unplugging;
    uint32_t done, total;
    const char* text;
    uint32_t percent;
    bool finished;
  } cases[] = {
      {false, 0, 2, "Assigning letter to partition 1 of 2...", 0, false},
      {false, 1, 3, "Assigning letter to partition 2 of 3...", 33, false},
      {true, 1, 2, "Unplugging logical drive 2 of 2...", 50, false},
      {true, 2, 2, "", 100, true},
      {false, 0, 0, "", 100, true},
      {true, 5, 3, "", 100, true},
  };
  for (const Case& c : cases) {
    const ExploreProgressStep step = exploreProgressStep(c.unplugging, c.done, c.total);
    EXPECT_EQ(step.text.toUtf8(), c.text);
    EXPECT_EQ(step.percent, c.percent) << c.done << "/" << c.total;
    EXPECT_EQ(step.finished, c.finished);
  }
  // Without the window nothing happens (and nothing breaks).
  exploreProgressDialog = nullptr;
  setProgressText(nullptr, false, 0, 2);
}

TEST_F(ExploreLogic, UnplugScheduleHasOneBlockPerChosenDrive) {
  // Slot 2 is left all zero on purpose: it ends the table, so the G: record in slot 3 must add
  // neither a block nor to the count.
  DeviceRecord table[kMountedDriveSlots] = {};
  table[0] = device(bit('F'), 500ull << 20, 4, utf16le(u"Données"));
  // The two trailing spaces are padding; the expected text below shows the label as "DATA".
  table[1] = device(bit('C'), 16ull << 20, 5, {'D', 'A', 'T', 'A', ' ', ' '});
  table[3] = device(bit('G'), 1 << 20, 5, {});  // after the end: not shown
  uint32_t count = 0;
  const std::string text = dismountScheduleText(table, kMountedDriveSlots, count).toUtf8();
  EXPECT_EQ(count, 2u);
  EXPECT_NE(text.find("Operation 1 of 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Operation 2 of 2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("%??"), std::string::npos);
  EXPECT_NE(text.find("<bold>Unplugging Logical Drives\n</bold>"), std::string::npos);
  EXPECT_NE(text.find("Drive letter:\tF:\nFile system:\tNTFS\nVolume label:\tDonnées\nSize:\t500 MB\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Drive letter:\tC:\nFile system:\tFAT16\nVolume label:\tDATA\nSize:\t16 MB\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("G:"), std::string::npos);
}

TEST_F(ExploreLogic, UnplugScheduleStopsAtThirtyTwoDrives) {
  // One record more than the limit, and none of them zero, so only the limit of 32 can stop the
  // count.
  DeviceRecord table[kMountedDriveSlots + 1] = {};
  for (auto& r : table) r = device(bit('D'), 1 << 20, 6, {});
  uint32_t count = 0;
  dismountScheduleText(table, kMountedDriveSlots + 1, count);
  EXPECT_EQ(count, 32u);
  // The count still holds 32 from the call above, so this shows that it is set anew even for an
  // empty table.
  dismountScheduleText(table, 0, count);
  EXPECT_EQ(count, 0u);
}

// The unplug page's list over the stand-in's attach state.
class UnplugList : public ExploreLogic {
 protected:
  void SetUp() override {
    unsetenv("XDG_RUNTIME_DIR");
    window_ = new FXMainWindow(stvtest::headless_app(), "Unplug");
    list_ = new FXKDismountList(window_, nullptr, 0, LIST_EXTENDEDSELECT);
  }
  void TearDown() override {
    // The window owns the list and deletes it too. Clearing the attach state afterwards keeps
    // these disks out of the next test.
    delete window_;
    stvattach::set_attached({});
  }
  // Letters run from C to Z and repeat from the 25th disk on, so row 24 is C: again. The size, i +
  // 1 MB, differs for each disk and keeps the row records distinct when they are compared.
  void attach(int n) {
    std::vector<stvattach::AttachedDisk> disks;
    for (int i = 0; i < n; ++i)
      disks.push_back({.id = static_cast<uint32_t>(100 + i), .letters = 1u << (2 + i % 24),
                       .bytes = uint64_t(i + 1) << 20, .kind = 5, .label = {static_cast<uint8_t>('a' + i % 26)}});
    stvattach::set_attached(disks);
    list_->reload();
  }
  DeviceRecord rowRecord(int i) {
    DeviceRecord r{};
    list_->attachedRow(i)->getRecord(r.data());
    return r;
  }
  FXMainWindow* window_ = nullptr;
  FXKDismountList* list_ = nullptr;
  DeviceRecord table_[kMountedDriveSlots] = {};
};

TEST_F(UnplugList, NothingSelectedLeavesTheTableAsItWas) {
  attach(3);
  table_[0] = device(bit('X'), 7, 5, {});
  EXPECT_FALSE(copySelectedDrives(*list_, table_));
  EXPECT_EQ(le::get32(&table_[0][VB_DEVICE_LETTERS]), bit('X'));
}

TEST_F(UnplugList, SelectedRowsFillTheTableInListOrderAtMostThirtyTwo) {
  attach(40);
  ASSERT_EQ(list_->getNumItems(), 40);
  for (int i = 0; i < 40; ++i) list_->selectItem(i, false);
  // An old record among the slots to be filled: it must be overwritten, not kept or skipped.
  table_[5] = device(bit('X'), 7, 5, {});
  ASSERT_TRUE(copySelectedDrives(*list_, table_));
  for (int i = 0; i < kMountedDriveSlots; ++i) EXPECT_EQ(table_[i], rowRecord(i)) << i;

  // The test counts on the reload leaving no row selected. A selection surviving from the 40 rows
  // would take a slot ahead of rows 1 and 3.
  attach(5);
  list_->selectItem(1, false);
  list_->selectItem(3, false);
  ASSERT_TRUE(copySelectedDrives(*list_, table_));
  EXPECT_EQ(table_[0], rowRecord(1));
  EXPECT_EQ(table_[1], rowRecord(3));
  EXPECT_TRUE(endsDriveTable(table_[2])) << "the rest is cleared";
  EXPECT_TRUE(endsDriveTable(table_[31]));
}

TEST_F(UnplugList, RefillSelectsTheRowsOfTheTableAmongItsFirstTwentySix) {
  attach(30);
  // The table names rows 2 and 0, then (past the first 26 records) row 5.
  for (int i = 0; i < 26; ++i) table_[i] = device(bit('B'), 99, 5, {});  // matches no row
  table_[0] = rowRecord(2);
  table_[1] = rowRecord(0);
  // Index 26 is the 27th record. The slots before it are all filled, so the table does not end
  // early, and row 5 stays unselected only because of the limit of 26.
  table_[26] = rowRecord(5);
  list_->reload();
  reselectDrives(*list_, table_);
  std::vector<int> selected;
  for (int i = list_->getNextSelectedItem(-1); i != -1; i = list_->getNextSelectedItem(i)) selected.push_back(i);
  // Rows come back in list order, although the table names row 2 before row 0.
  EXPECT_EQ(selected, (std::vector<int>{0, 2}));

  // An ended table selects nothing.
  list_->reload();
  // Slot 1 still names row 0, so an empty selection proves that the scan stops at the zero record
  // instead of passing over it.
  table_[0] = DeviceRecord{};
  reselectDrives(*list_, table_);
  EXPECT_EQ(list_->getNextSelectedItem(-1), -1);
}

}  // namespace
