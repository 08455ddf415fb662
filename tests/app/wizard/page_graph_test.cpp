// The imaging wizard's page graph, row by row, without a display.
#include <gtest/gtest.h>

#include "app/wizard/page_graph.h"
#include "app/wizard/tallowin_wizard.h"

namespace {

// Supplies the answers the page graph asks its caller for. A test sets the fields, make() wraps
// them in callbacks, and nextWizardPage() calls the ones the current page needs.
struct Facts {
  bool installComplete = true;
  bool archiveOpens = false;
  int opened = 0;
  int32_t afterSource = 16, afterTarget = 18;
  uint8_t kind = 4;
  bool letterPage = false;

  // The callbacks capture this, so they read the fields when called, not when made, and the Facts
  // object must outlive the PageGraphFacts built from it.
  PageGraphFacts make(bool started, int32_t action, int32_t location = 0, int32_t another = 1) {
    PageGraphFacts f;
    f.startedByCommand = started;
    f.action = action;
    f.archiveLocation = location;
    f.anotherSelectionChoice = another;
    f.installComplete = [this] { return installComplete; };
    f.openArchive = [this] {
      // Counted before the answer is given, so an attempt that fails counts too.
      ++opened;
      return archiveOpens;
    };
    f.afterRestoreSource = [this] { return afterSource; };
    f.afterRestoreTarget = [this] { return afterTarget; };
    f.restoreItemKind = [this] { return kind; };
    f.needsLetterPage = [this] { return letterPage; };
    return f;
  }
};

// Page -1 as input is the start. An incomplete install gives 30 whatever the action; without a
// command the start is 0. With one, create goes to 2 without touching the archive, while restore
// and explore go to 14 and 26 only if the archive opens, and otherwise fall back to 1.
TEST(PageGraph, StartPage) {
  struct Case {
    bool install, started;
    int32_t action;
    bool opens;
    int32_t next;
    int opened;
  } cases[] = {
      {false, false, kActionCreate, false, 30, 0}, {false, true, kActionRestore, true, 30, 0},
      {true, false, kActionRestore, true, 0, 0},   {true, true, kActionCreate, false, 2, 0},
      {true, true, kActionRestore, true, 14, 1},   {true, true, kActionRestore, false, 1, 1},
      {true, true, kActionExplore, true, 26, 1},   {true, true, kActionExplore, false, 1, 1},
      {true, true, kActionUnplug, false, 1, 0},
  };
  for (const Case& c : cases) {
    // Built anew for each row so that opened starts at 0.
    Facts facts;
    facts.installComplete = c.install;
    facts.archiveOpens = c.opens;
    EXPECT_EQ(nextWizardPage(-1, facts.make(c.started, c.action)), c.next) << c.action << " " << c.started;
    EXPECT_EQ(facts.opened, c.opened) << "the archive is opened only when the start needs it";
  }
}

// Covers the rows settled by the action, the location or the another choice alone. Pages 14, 16,
// 18 and 20 depend on a callback and are checked after the loop.
TEST(PageGraph, EveryPage) {
  struct Case {
    int32_t page;
    int32_t action, location, another;
    int32_t next;
  } cases[] = {
      {0, 0, 0, 1, 1},   {1, kActionCreate, 0, 1, 2}, {1, kActionRestore, 0, 1, 12}, {1, kActionExplore, 0, 1, 24},
      {1, kActionUnplug, 0, 1, 28}, {2, 0, 0, 1, 3}, {3, 0, 0, 1, 4}, {3, 0, 1, 1, 5}, {3, 0, 7, 1, 5},
      {4, 0, 0, 1, 7},   {5, 0, 1, 1, 6},  {6, 0, 1, 1, 7},  {7, 0, 0, 1, 8},  {7, 0, 1, 1, 9},  {8, 0, 0, 1, 9},
      {9, 0, 0, 1, 10},  {10, 0, 0, 1, 11}, {11, 0, 0, 1, -1}, {12, 1, 0, 1, 14}, {13, 1, 0, 1, 14},
      {15, 1, 0, 1, 16}, {17, 1, 0, 1, 22}, {19, 1, 0, 1, 20}, {21, 1, 0, 1, 22}, {22, 1, 0, 0, 14},
      {22, 1, 0, 1, 23}, {23, 1, 0, 1, -1}, {24, 2, 0, 1, 26}, {25, 2, 0, 1, 26}, {26, 2, 0, 1, 27},
      {27, 2, 0, 1, -1}, {28, 3, 0, 1, 29}, {29, 3, 0, 1, -1}, {30, 0, 0, 1, -1}, {31, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    Facts facts;
    EXPECT_EQ(nextWizardPage(c.page, facts.make(false, c.action, c.location, c.another)), c.next) << "page " << c.page;
  }
  // The rows that ask.
  Facts facts;
  // Differs from the default 16, so a graph that ignored the callback and returned a fixed page
  // would fail here.
  facts.afterSource = 15;
  EXPECT_EQ(nextWizardPage(14, facts.make(false, 1)), 15);
  facts.afterTarget = 17;
  EXPECT_EQ(nextWizardPage(16, facts.make(false, 1)), 17);
  // Kind 3 goes through page 19, while kind 4 skips it and lands on 20.
  facts.kind = 3;
  EXPECT_EQ(nextWizardPage(18, facts.make(false, 1)), 19);
  facts.kind = 4;
  EXPECT_EQ(nextWizardPage(18, facts.make(false, 1)), 20);
  facts.letterPage = true;
  EXPECT_EQ(nextWizardPage(20, facts.make(false, 1)), 21);
  facts.letterPage = false;
  EXPECT_EQ(nextWizardPage(20, facts.make(false, 1)), 22);
}

// A disk, a damaged item or one that can't be resized goes to 16 with choice 1. Otherwise kinds 10
// and 11 give 16 with choice 0, and 9 and 12 give 15.
TEST(PageGraph, RestoreSourceTargetAndFileSystem) {
  struct Source {
    bool disk, damaged, resizable;
    uint8_t driveKind;
    int32_t next, choice;
  } sources[] = {
      {true, false, true, 10, 16, 1},  {false, true, true, 10, 16, 1},  {false, false, false, 10, 16, 1},
      {false, false, true, 10, 16, 0}, {false, false, true, 11, 16, 0}, {false, false, true, 9, 15, 7},
      {false, false, true, 12, 15, 7},
  };
  for (const Source& s : sources) {
    // No row sets 7 itself, so a 7 afterwards shows the function left choice alone, as it must
    // when the next page is 15.
    int32_t choice = 7;
    EXPECT_EQ(restoreSourceNextPage(s.disk, s.damaged, s.resizable, s.driveKind, &choice), s.next);
    EXPECT_EQ(choice, s.choice);
  }
  EXPECT_EQ(restoreTargetNextPage(false, false), 18);
  EXPECT_EQ(restoreTargetNextPage(true, true), 22);
  EXPECT_EQ(restoreTargetNextPage(true, false), 17);
  // Indexed by kind: 2, 3, 5 and 6 are offered. The loop's upper bound of 9 must stay in step with
  // these ten entries.
  const bool offered[] = {false, false, true, true, false, true, true, false, false, false};
  for (uint8_t kind = 0; kind <= 9; ++kind) EXPECT_EQ(fileSystemChoiceOffered(kind), offered[kind]) << int(kind);
}

TEST(CdName, LettersDigitsAndUnderscoreUpTo24) {
  // Letters a to v are 22, and the underscore and the digit make 24. The second name adds only a
  // valid letter, so its length alone must refuse it.
  const FXWString ok24(u"abcdefghijklmnopqrstuv_9");
  const FXWString too25(u"abcdefghijklmnopqrstuv_9X");
  EXPECT_EQ(ok24.length(), 24);
  EXPECT_TRUE(cdNameValid(&ok24));
  EXPECT_FALSE(cdNameValid(&too25));
  // Empty text, a hyphen, a space, a dot and accented letters are each refused.
  for (const char16_t* bad : {u"", u"a-b", u"a b", u"a.vkz", u"\u00e9t\u00e9"}) {
    const FXWString text(bad);
    EXPECT_FALSE(cdNameValid(&text));
  }
  EXPECT_FALSE(cdNameValid(nullptr));
}

}  // namespace

namespace {

TEST(Comments, CutTo4096Units) {
  FXWString text;
  // The letters repeat every 26, so the unit at 4095 is 'n' (4095 % 26 = 13) if the beginning is
  // kept. Keeping the last 4096 units instead would put 'h' there.
  for (int i = 0; i < 5000; ++i) text.append(static_cast<char16_t>(u'a' + i % 26));
  EXPECT_TRUE(cutComments(text));
  EXPECT_EQ(text.length(), kCommentsLimit);
  EXPECT_EQ(text.charAt(4095), static_cast<char16_t>(u'a' + 4095 % 26));
  EXPECT_FALSE(cutComments(text)) << "4096 stays";
  FXWString empty;
  EXPECT_FALSE(cutComments(empty));
}

}  // namespace
