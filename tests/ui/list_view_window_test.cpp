// list_view_window_test.cpp --- the list view on screen: cell tips, header sorting, stretching, selection
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/fxwstring_fox.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "ui/widgets/list_header.h"
#include "ui/widgets/list_tooltip.h"
#include "ui/widgets/list_view.h"

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

namespace {

// The ids double as header positions, because addColumns adds them in this order; the tests pass
// either one to the header.
enum Column { kName = 0, kSize = 1, kNote = 2 };

// A row of three cells; Size sorts by its number, Note does not sort.
class TestRow : public FXKListViewItem {
 public:
  TestRow(std::string name, int size, std::string note) : name_(std::move(name)), size_(size), note_(std::move(note)) {}
  // Answers false for an empty text, so a row such as {"a", 1, ""} reports that its Note cell has
  // nothing to show.
  bool getSubitemText(int column, FXWString& text, int) override {
    switch (column) {
      case kName: text = FXWString::fromUtf8(name_); break;
      case kSize: text = FXWString::fromUtf8(std::to_string(size_)); break;
      default: text = FXWString::fromUtf8(note_); break;
    }
    return !text.isEmpty();
  }
  // Gives the ascending order as -1, 0 or 1. The cast is unchecked, so a list must hold nothing
  // but TestRow items.
  int compare(const FXKListViewItem& other, int column) override {
    const auto& o = static_cast<const TestRow&>(other);
    if (column == kName) return name_ < o.name_ ? -1 : (o.name_ < name_ ? 1 : 0);
    // Compares the numbers: 9 comes before 10, while their texts would put "10" first.
    if (column == kSize) return size_ < o.size_ ? -1 : (o.size_ < size_ ? 1 : 0);
    // Any two rows count as equal by Note, so even a sort by that column would have no order to
    // apply.
    return 0;
  }
  std::string name_;
  int size_;
  std::string note_;
};

struct RowData {
  std::string name;
  int size;
  std::string note;
};

// A list whose content comes from rows: a test assigns rows first and then calls reload. The 9
// given to the base class is the message id under which a target hears from the list, and it has
// to agree with the entry in ReloadTargetMap.
class TestList : public FXKListView {
 public:
  TestList(FXComposite* parent, FXObject* target, FXuint options)
      : FXKListView(parent, target, 9, options | LAYOUT_FILL_X | LAYOUT_FILL_Y) {}
  bool getColumnInfo(ColumnInfo& info) override {
    switch (info.id) {
      case kName: info.text = FXWString(u"Name"); info.width = 120; break;
      // Adds to the flags the base class has preset, so this column goes on sorting and stretching
      // like Name.
      case kSize: info.text = FXWString(u"Size"); info.width = 60; info.flags |= COLUMN_RIGHT; break;
      // The plain assignment replaces the preset flags instead of adding to them. The tests rely
      // on it: Note neither sorts on a click nor changes its size with the window.
      case kNote: info.text = FXWString(u"Note"); info.width = 80; info.flags = COLUMN_NOELLIPSIS; break;
      default: return false;
    }
    return true;
  }
  // The order of the calls fixes the positions; getItemSize(2) means Note because kNote is added
  // last.
  void addColumns() override {
    for (int id : {kName, kSize, kNote}) addColumn(id);
  }
  // Builds new items from rows on each call. Changing rows alone alters nothing on screen until a
  // reload goes through.
  void fillItems() override {
    for (const auto& r : rows) appendItem(new TestRow(r.name, r.size, r.note));
  }
  std::vector<RowData> rows;
};

// Bodies given to driveWhileLooping act as the user while the GUI loop runs, so they touch widgets
// inside onGui blocks alone. The pointer, the clicks and the waiting stay outside those blocks,
// because the GUI thread must be free to handle them.
class ListViewWindow : public WindowTest {
 protected:
  // Builds the window in one step on the GUI thread, then waits until the display shows it and the
  // toolkit has come to rest. Callers may therefore measure and click at once. The view belongs to
  // top_ and goes with it in close().
  TestList* open(const std::string& title, FXuint options, int w = 400, int h = 200) {
    TestList* view = nullptr;
    onGui([&] {
      top_ = new FXMainWindow(app(), title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, w, h);
      view = new TestList(top_, nullptr, options);
      // The sizes 100, 9 and 10 tell the two sort orders apart: by number they give Bravo,
      // Charlie, Alpha, by text ("10", "100", "9") Charlie, Alpha, Bravo. The first name and the
      // first note are too long for their columns, which the tip test needs.
      view->rows = {{"Alpha with a name far too long for its column", 100, "a note that is cut off at the edge"},
                    {"Bravo", 9, "b"},
                    {"Charlie", 10, "c"}};
      top_->create();
      view->reload();
      top_->show(PLACEMENT_SCREEN);
    });
    // Waits outside onGui, since the window appears through the loop that a waiting GUI block
    // would hold up.
    window_ = waitForWindow(title);
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing window is
    // recorded and the test goes on.
    EXPECT_NE(window_, 0u);
    settle();
    return view;
  }
  // Deleting the main window deletes its children too, so the view that open() returned must not
  // be used afterwards. top_ keeps its old value: one call for each open().
  void close() {
    onGui([&] { delete top_; });
  }
  // Screen point of a list-relative point.
  static void screenOf(FXWindow* w, int x, int y, int& sx, int& sy) {
    onGui([&] { w->translateCoordinatesTo(sx, sy, app()->getRootWindow(), x, y); });
  }
  // Reads the rows in their current order, which makes a sort visible. Names are cut to seven
  // characters: the long first one becomes "Alpha w", while "Bravo" and "Charlie" stay whole.
  static std::vector<std::string> names(TestList* view) {
    std::vector<std::string> out;
    onGui([&] {
      for (int i = 0; i < view->getNumItems(); ++i) out.push_back(static_cast<TestRow*>(view->row(i))->name_.substr(0, 7));
    });
    return out;
  }

  // Whether the tip shows once it has decided for the pointer's place: the
  // move handled, the toolkit's update having asked the tip, and the delay
  // it then took (when it took one) run out.
  static bool tipShownOnceDecided(TestList* view) {
    settle();
    onGui([] { app()->forceRefresh(); });
    waitOnGui([&] { return !app()->hasTimeout(view->tooltip(), FXKListTooltip::ID_SHOW); });
    settle();
    // Starts as true, so that a tip that could not be asked fails the callers, which expect false.
    bool shown = true;
    onGui([&] { shown = view->tooltip()->shown() != 0; });
    return shown;
  }

  FXMainWindow* top_ = nullptr;
  unsigned long window_ = 0;
};

TEST_F(ListViewWindow, ShortenedCellShowsThePermanentTipWithTheFullTextExactlyOverTheCell) {
  driveWhileLooping([&] {
    TestList* view = open("List tips", LIST_SINGLESELECT);
    int rowH = 0, textX = 0, textY = 0;
    bool shortened = false;
    // Lays the first cell out as the list would, 4 pixels in from each side of the column: it
    // starts at 4 and is 8 narrower than the column. The text position found here is what the tip
    // is later measured against.
    onGui([&] {
      rowH = view->list()->getItemHeight(0);
      FXKListViewItem::SubitemInfo cell;
      ColumnInfo info = headerColumn(view->header(), 0)->info();
      view->row(0)->layoutSubitem(cell, info, view->list(), 4, 0, view->header()->getItemSize(0) - 8, rowH);
      shortened = cell.shortened;
      textX = cell.textX;
      textY = cell.textY;
    });
    // Without a shortened text there is no tip to wait for, so the test stops here.
    ASSERT_TRUE(shortened);
    int sx = 0, sy = 0;
    screenOf(view->list(), textX, textY, sx, sy);
    // The first move takes the pointer to the top edge of the screen, so the second one is a real
    // motion into the cell even if the pointer already rested there.
    stvtest::move_pointer(sx + 1, 0);
    stvtest::move_pointer(sx + 10, sy + rowH / 2);
    // The tip comes after its delay, once the GUI thread has had the pointer.
    waitOnGui([&] { return view->tooltip()->shown() != 0; });
    onGui([&] {
      FXKListTooltip* tip = view->tooltip();
      EXPECT_TRUE(tip->shown());
      EXPECT_EQ(tip->getText(), FXString("Alpha with a name far too long for its column"));
      // The tip's text lies on the cell's text: 5 right and 3 down inside the tip.
      EXPECT_EQ(tip->getX() + 5, sx);
      EXPECT_EQ(tip->getY() + 3, sy);
    });
    // A cell that fits offers no tip; a cut-off cell without ellipsis offers none either.
    int fx = 0, fy = 0;
    // The middle of the second row, whose name "Bravo" fits its column: with rows 18 high this is
    // y 27, inside 18 to 35.
    screenOf(view->list(), 10, rowH + rowH / 2, fx, fy);
    stvtest::move_pointer(fx, fy);
    EXPECT_FALSE(tipShownOnceDecided(view));
    int nx = 0, ny = 0;
    // Ten pixels into the Note column of the first row, whose text is cut off. Using nx as both
    // input and output is fine below, because screenOf takes the point by value.
    onGui([&] { nx = view->header()->getItemOffset(2) + 10; });
    screenOf(view->list(), nx, rowH / 2, nx, ny);
    stvtest::move_pointer(nx, ny);
    EXPECT_FALSE(tipShownOnceDecided(view));
    close();
  });
}

TEST_F(ListViewWindow, HeaderClicksSortAscendingThenDescendingAndKeepEachColumnsDirection) {
  driveWhileLooping([&] {
    TestList* view = open("List sort", LIST_SINGLESELECT);
    // Clicks the middle of a header column, well clear of its borders, and lets the GUI settle so
    // that the caller reads the order after the sort.
    auto clickHeader = [&](int column) {
      int x = 0, y = 0;
      onGui([&] {
        x = view->header()->getItemOffset(column) + view->header()->getItemSize(column) / 2;
        y = view->header()->getHeight() / 2;
      });
      int sx = 0, sy = 0;
      screenOf(view->header(), x, y, sx, sy);
      stvtest::move_pointer(sx, sy);
      xdotool("click 1");
      settle();
    };
    using V = std::vector<std::string>;
    clickHeader(kSize);
    EXPECT_EQ(names(view), (V{"Bravo", "Charlie", "Alpha w"})) << "by number, not by text";
    // TRUE stands for ascending here and FALSE for descending; MAYBE marks a column the list is
    // not sorted by.
    onGui([&] { EXPECT_EQ(view->header()->getArrowDir(kSize), TRUE); });
    clickHeader(kSize);
    EXPECT_EQ(names(view), (V{"Alpha w", "Charlie", "Bravo"}));
    onGui([&] { EXPECT_EQ(view->header()->getArrowDir(kSize), FALSE); });
    clickHeader(kNote);  // not sortable
    EXPECT_EQ(names(view), (V{"Alpha w", "Charlie", "Bravo"}));
    // The first click on Name sorts upwards although Size was last sorted downwards: the direction
    // belongs to the column, not to the list.
    clickHeader(kName);
    EXPECT_EQ(names(view), (V{"Alpha w", "Bravo", "Charlie"}));
    onGui([&] { EXPECT_EQ(view->header()->getArrowDir(kSize), MAYBE); });
    clickHeader(kSize);  // back: its last direction, descending
    EXPECT_EQ(names(view), (V{"Alpha w", "Charlie", "Bravo"}));
    close();
  });
}

TEST_F(ListViewWindow, PlainHeaderDoesNotSort) {
  driveWhileLooping([&] {
    TestList* view = open("List plain", LISTVIEW_PLAINHEADER);
    int sx = 0, sy = 0;
    // Aims at the Size column, since a sort by it would show: ascending it gives Bravo, Charlie,
    // Alpha, not the order the rows were filled in.
    onGui([&] { view->header()->translateCoordinatesTo(sx, sy, app()->getRootWindow(), view->header()->getItemOffset(1) + 10, 5); });
    stvtest::move_pointer(sx, sy);
    xdotool("click 1");
    settle();
    EXPECT_EQ(names(view), (std::vector<std::string>{"Alpha w", "Bravo", "Charlie"}));
    // -1 means that no column is the sort column, so the click was not merely without effect on
    // the order.
    onGui([&] { EXPECT_EQ(view->sortColumn(), -1); });
    close();
  });
}

TEST_F(ListViewWindow, StretchColumnsFollowTheWindowSize) {
  driveWhileLooping([&] {
    TestList* view = open("List stretch", 0, 400, 200);
    // Returns the three column sizes followed by the viewport width, taken in one GUI step so that
    // all four numbers belong to the same layout.
    auto sizes = [&] {
      std::vector<int> s;
      onGui([&] {
        for (int i = 0; i < 3; ++i) s.push_back(view->header()->getItemSize(i));
        s.push_back(view->getViewportWidth());
      });
      return s;
    };
    std::vector<int> before = sizes();
    // The columns ask for 120 + 60 + 80 = 260 pixels, so in a window 400 wide they fill the view
    // only by stretching.
    EXPECT_EQ(before[0] + before[1] + before[2], before[3]) << "the columns fill the view";
    // --sync waits until the display has resized the window, settle() until the toolkit has laid
    // it out again; sizes read between the two could still be the old ones.
    xdotool("windowsize --sync " + std::to_string(window_) + " 700 200");
    settle();
    std::vector<int> wider = sizes();
    EXPECT_EQ(wider[2], before[2]) << "a column that does not stretch keeps its size";
    EXPECT_GT(wider[0], before[0]);
    EXPECT_GT(wider[1], before[1]);
    EXPECT_EQ(wider[0] + wider[1] + wider[2], wider[3]);
    // In proportion to their sizes, within the rounding the last stretchable column absorbs.
    EXPECT_NEAR(double(wider[0]) / wider[1], double(before[0]) / before[1], 0.1);
    // Narrower than the last size but wider than the first, so the columns must give width back
    // without reaching their minimum.
    xdotool("windowsize --sync " + std::to_string(window_) + " 450 200");
    settle();
    std::vector<int> narrower = sizes();
    EXPECT_LT(narrower[0], wider[0]);
    EXPECT_EQ(narrower[0] + narrower[1] + narrower[2], narrower[3]);
    // Far too narrow: the columns stop at their minimum widths and a scroll bar comes.
    xdotool("windowsize --sync " + std::to_string(window_) + " 120 200");
    settle();
    onGui([&] {
      EXPECT_TRUE(view->horizontalScrollBar()->shown());
      // Covers Name and Size, the two columns that stretch and so could be squeezed too far.
      for (int i = 0; i < 2; ++i) EXPECT_GE(view->header()->getItemSize(i), headerColumn(view->header(), i)->info().minWidth);
    });
    close();
  });
}

// Records reload requests and vetoes them on demand.
class ReloadTarget : public FXObject {
  FXDECLARE(ReloadTarget)
 public:
  // Counts the request and writes the answer into the sender's structure, which the list reads
  // once this returns. Vetoed requests count too. Returning 1 tells the toolkit that the message
  // was handled.
  long onCommand(FXObject*, FXSelector, void* ptr) {
    ++asked;
    static_cast<FXKListViewReload*>(ptr)->proceed = !veto;
    return 1;
  }
  int asked = 0;
  bool veto = false;
};

}  // namespace

// The 9 must equal the id TestList gives its base class. With another number the message would
// find no handler, asked would stay 0 and no veto would reach the list.
FXDEFMAP(ReloadTarget) ReloadTargetMap[] = {FXMAPFUNC(SEL_COMMAND, 9, ReloadTarget::onCommand)};
FXIMPLEMENT(ReloadTarget, FXObject, ReloadTargetMap, ARRAYNUMBER(ReloadTargetMap))

namespace {

TEST_F(ListViewWindow, SelectionFindAndReloadVeto) {
  // Declared outside the driver's block so that it outlives the windows that send to it.
  ReloadTarget target;
  driveWhileLooping([&] {
    TestList* view = nullptr;
    onGui([&] {
      top_ = new FXMainWindow(app(), "List select", nullptr, nullptr, DECOR_ALL, 0, 0, 300, 200);
      view = new TestList(top_, &target, LIST_SINGLESELECT);
      EXPECT_EQ(view->findItem(FXKListViewItemId(0)), -1) << "an empty list finds nothing";
      view->rows = {{"a", 1, ""}, {"b", 2, ""}, {"c", 3, ""}};
      top_->create();
      view->reload();
      // Covers create() and reload() together: between them they ask exactly once.
      EXPECT_EQ(target.asked, 1);
      // The argument is the row to search after, so -1 starts at the first row; the answer -1
      // means that no further row is selected.
      EXPECT_EQ(view->getNextSelectedItem(-1), -1);
      view->selectItem(1, false);
      EXPECT_EQ(view->getNextSelectedItem(-1), 1);
      EXPECT_EQ(view->getNextSelectedItem(1), -1);
      view->selectItem(-1, false);
      EXPECT_EQ(view->getNextSelectedItem(-1), -1) << "-1 clears the selection";
      // Selects a valid row first, so that the call with 3, one past the last index, has a
      // selection to clear.
      view->selectItem(2, false);
      view->selectItem(3, false);
      EXPECT_EQ(view->getNextSelectedItem(-1), -1) << "past the last row clears it";
      view->row(0)->setEnabled(false);
      view->selectItem(0, false);
      EXPECT_EQ(view->getNextSelectedItem(-1), -1) << "a disabled row is not selected";
      EXPECT_EQ(view->findItem(FXKListViewItemId(2)), 2);
      EXPECT_EQ(view->findItem(FXKListViewItemId(7)), -1);

      // The rows are emptied before the vetoed reload. Had it gone ahead, the list would hold 0
      // items, so the 3 that remain prove that the veto came before anything was removed.
      target.veto = true;
      view->rows.clear();
      view->reload();
      EXPECT_EQ(view->getNumItems(), 3) << "a vetoed reload keeps the rows";
      target.veto = false;
      view->reload();
      EXPECT_EQ(view->getNumItems(), 0);
      delete top_;

      top_ = new FXMainWindow(app(), "List noselect", nullptr, nullptr, DECOR_ALL, 0, 0, 300, 200);
      // Both options are set together to show that LISTVIEW_NOSELECT wins over single selection.
      view = new TestList(top_, nullptr, LISTVIEW_NOSELECT | LIST_SINGLESELECT);
      view->rows = {{"a", 1, ""}};
      top_->create();
      view->reload();
      view->selectItem(0, false);
      EXPECT_EQ(view->getNextSelectedItem(-1), -1);
      delete top_;
    });
  });
}

TEST_F(ListViewWindow, SelectingARowScrollsItIntoViewAndNoHeaderTakesNoRoom) {
  driveWhileLooping([&] {
    TestList* view = nullptr;
    onGui([&] {
      top_ = new FXMainWindow(app(), "List scroll", nullptr, nullptr, DECOR_ALL, 0, 0, 300, 120);
      view = new TestList(top_, nullptr, LIST_SINGLESELECT);
      // Forty rows cannot fit into a window 120 pixels high, so selecting a far row has to scroll.
      for (int i = 0; i < 40; ++i) view->rows.push_back({"row " + std::to_string(i), i, ""});
      top_->create();
      view->reload();
      top_->show(PLACEMENT_SCREEN);
    });
    settle();
    onGui([&] {
      const int rh = view->list()->getItemHeight(0);
      const int visibleH = view->getViewportHeight() - view->header()->getHeight();
      // Rows 0 to 30 are 31 rows, and the position is negative once scrolled. With rows 18 high
      // and 90 visible pixels it becomes 90 - 558 = -468, which puts the end of row 30 at the
      // lower edge.
      view->selectItem(30, false);
      view->layout();
      // The row's bottom meets the viewport's bottom.
      EXPECT_EQ(view->getYPosition(), visibleH - 31 * rh);
      // Row 2 now lies above the visible part, so it is brought to the top edge instead: two rows
      // lie before it, hence -2 * rh.
      view->selectItem(2, false);
      EXPECT_EQ(view->getYPosition(), -2 * rh) << "scrolled up, the row at the top";
      delete top_;

      top_ = new FXMainWindow(app(), "List plain rows", nullptr, nullptr, DECOR_ALL, 0, 0, 300, 120);
      view = new TestList(top_, nullptr, LISTVIEW_NOHEADER);
      view->rows = {{"a", 1, ""}};
      top_->create();
      view->reload();
      view->layout();
      EXPECT_FALSE(view->header()->shown());
      EXPECT_EQ(view->list()->getY(), 0) << "the rows start at the top";
      delete top_;
    });
  });
}

TEST(ListWidths, DistributionTable) {
  struct Case {
    const char* what;
    std::vector<ColumnWidth> columns;
    // available is the width to share out now and lastAvailable the one of the previous call;
    // equal values mean that nothing is to be done.
    int available, lastAvailable;
    std::vector<int> sizes;
  };
  // Each column gives its size, its minimum and whether it stretches. Growing to 360: the fixed 40
  // leaves 320, shared 60 to 100 as 120 and 200. Rounding: 40 * 10 / 30 is 13, and the last column
  // takes the other 27. Pinned: an even split of 120 would be 60 each, but the first may not go
  // below 90, so the second gets 30. When all minimums together exceed the room, here 170 against
  // 50, they win.
  const Case cases[] = {
      {"no stretchable column: unchanged", {{40, 30, false}, {60, 30, false}}, 300, 0, {40, 60}},
      {"grows in proportion", {{40, 20, false}, {60, 20, true}, {100, 20, true}}, 360, 0, {40, 120, 200}},
      {"rounding goes to the right-most", {{10, 5, true}, {20, 5, true}}, 40, 0, {13, 27}},
      {"same width as last time: unchanged", {{60, 20, true}}, 100, 100, {60}},
      {"shrinks in proportion", {{100, 20, true}, {100, 20, true}}, 100, 0, {50, 50}},
      {"pinned at the minimum, the rest shrinks", {{100, 90, true}, {100, 10, true}}, 120, 0, {90, 30}},
      {"all at their minimum", {{100, 90, true}, {100, 80, true}}, 50, 0, {90, 80}},
  };
  for (const Case& c : cases) {
    // distributeWidths changes the sizes in place, so it works on a copy of the constant table
    // row.
    std::vector<ColumnWidth> columns = c.columns;
    distributeWidths(columns, c.available, c.lastAvailable);
    std::vector<int> sizes;
    for (const ColumnWidth& w : columns) sizes.push_back(w.size);
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
}

}  // namespace
