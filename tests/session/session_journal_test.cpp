// The journal list: property folding, cuts, undo and redo steps, owned label blocks.
#include <gtest/gtest.h>

#include <vector>

#include "engine/command/journal.h"

namespace volcore {
namespace {

struct Item {
  uint8_t code;
  uintptr_t arg;
  bool operator==(const Item&) const = default;
};

// Copies the list from its first entry on. The argument of code 37 is a heap address that differs
// from run to run, so it reads as 0 here.
std::vector<Item> Entries() {
  std::vector<Item> out;
  for (JournalEntry* e = journalFirst(); e; e = e->next)
    out.push_back({e->code, e->code == 37 ? 0 : e->arg});
  return out;
}

// The journal owns the block once it is appended with code 37; the tests never free one.
uintptr_t Block() { return reinterpret_cast<uintptr_t>(new uint8_t[64]()); }

class JournalTest : public ::testing::Test {
 protected:
  // The journal outlives a single test, so it is emptied on both sides; the second clear also
  // drops label blocks still listed.
  void SetUp() override { journalClear(); }
  void TearDown() override { journalClear(); }
};

TEST_F(JournalTest, RepeatedPropertyOfOneObjectKeepsTheNewestPair) {
  journalAppend(36, 221);
  journalAppend(37, Block());
  journalAppend(40, 0);
  journalAppend(36, 221);
  journalAppend(37, Block());  // the older label goes (and its block: ASan checks the free)
  // Five appends leave two entries: the marker 40 between the pairs goes along with the older
  // pair.
  EXPECT_EQ(Entries(), (std::vector<Item>{{36, 221}, {37, 0}}));
}

TEST_F(JournalTest, OtherObjectOrOtherPropertyIsKept) {
  const std::vector<std::vector<Item>> cases = {
      {{36, 221}, {46, 6}, {40, 0}, {36, 223}, {46, 7}},  // another partition
      {{36, 221}, {46, 6}, {40, 0}, {36, 221}, {2, 0}},   // another property
      {{30, 1}, {38, 1}, {40, 0}, {40, 0}, {30, 1}, {38, 0}},  // two markers
  };
  for (const auto& c : cases) {
    journalClear();
    for (const Item& i : c) journalAppend(i.code, i.arg);
    EXPECT_EQ(Entries(), c);
  }
  // With no marker between them, the older pair is replaced as well.
  journalClear();
  journalAppend(30, 2);
  journalAppend(38, 1);
  journalAppend(30, 2);
  journalAppend(38, 0);
  EXPECT_EQ(Entries(), (std::vector<Item>{{30, 2}, {38, 0}}));
}

TEST_F(JournalTest, UndoAndRedoStepsBetweenMarkers) {
  EXPECT_EQ(engineStepJournalBack(), nullptr) << "nothing to undo";
  journalAppend(36, 221);
  EXPECT_EQ(engineStepJournalBack(), nullptr) << "no marker before the cursor";
  EXPECT_EQ(journalCursor(), nullptr);
  journalAppend(40, 0);
  journalAppend(2, 0);
  journalAppend(40, 0);
  journalAppend(10, 0);
  JournalEntry* second = engineStepJournalBack();
  ASSERT_NE(second, nullptr);
  // A step back answers the marker itself, so its next entry is the first one undone.
  EXPECT_EQ(second->next->code, 10);
  JournalEntry* first = engineStepJournalBack();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->next->code, 2);
  EXPECT_EQ(engineStepJournalForward(), second);
  EXPECT_EQ(engineStepJournalForward(), nullptr) << "everything redone";
  // A new command after two undo steps drops both undone groups.
  engineStepJournalBack();
  engineStepJournalBack();
  journalTruncate();
  journalAppend(46, 7);
  // The cut takes the marker before the undone group too: of 36, 40, 2, 40, 10 only 36 stays.
  EXPECT_EQ(Entries(), (std::vector<Item>{{36, 221}, {46, 7}}));
}

TEST_F(JournalTest, SequenceNumbersOnlyGrow) {
  const uint32_t a = journalAppend(40, 0);
  const uint32_t b = journalAppend(40, 0);
  // Clearing empties the list but does not restart the numbers.
  journalClear();
  const uint32_t c = journalAppend(40, 0);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(journalCount(), 1u);
}

}  // namespace
}  // namespace volcore
