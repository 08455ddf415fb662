// follow_box_test.cpp --- the follow box's limits, pixels, hit parts and drag steps, without a display
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/headless_app.h"
#include "ui/app/korvane_app.h"
#include "ui/widgets/follow_box.h"

namespace {

using namespace FX;

FXKorvaneApp* theApp = nullptr;
FXMainWindow* theWindow = nullptr;

// Counts what the box tells its target.
class Listener : public FXObject {
 public:
  long handle(FXObject*, FXSelector selector, void*) override {
    if (FXSELTYPE(selector) == SEL_CHANGED) ++changes;
    return 1;
  }
  int changes = 0;
};

class FollowBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (theApp != nullptr) return;
    theApp = stvtest::headless_app();
    theWindow = new FXMainWindow(theApp, "Follow box");
  }
  // A box of `width` pixels with a two-pixel frame, laid out.
  std::unique_ptr<FXKFollowBox> make(FXuint follow, FXint width = 220) {
    auto box = std::make_unique<FXKFollowBox>(theWindow, &listener, 1, FRAME_SUNKEN | FRAME_THICK | follow);
    box->resize(width, 40);
    box->layout();
    return box;
  }
  static void setRange(FXKFollowBox& box, FXint low, FXint high) {
    FXint range[2] = {low, high};
    box.handle(nullptr, FXSEL(SEL_COMMAND, FXWindow::ID_SETINTRANGE), range);
  }
  static void setValue(FXKFollowBox& box, FXint value) {
    box.handle(nullptr, FXSEL(SEL_COMMAND, FXWindow::ID_SETINTVALUE), &value);
  }
  Listener listener;
};

TEST_F(FollowBox, PixelsAndHitPartsFollowTheValues) {
  auto box = make(FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE | FOLLOW_MOVE);
  // Left offset 2 + 10 + 6, usable 220 - 4 - 20 - 12 = 184; [10000, 15000) of 20000.
  EXPECT_EQ(box->getUsableWidth(), 184);
  EXPECT_EQ(box->getBoxX(), 18 + 92);
  EXPECT_EQ(box->getBoxWidth(), 138 - 92);
  struct Hit {
    FXint x, y;
    int part;
  };
  const Hit hits[] = {
      {1, 20, FXKFollowBox::NOWHERE},      {50, 39, FXKFollowBox::NOWHERE},   {50, 38, FXKFollowBox::NOWHERE},
      {5, 20, FXKFollowBox::LEFT_MARGIN},  {215, 20, FXKFollowBox::RIGHT_MARGIN},
      {104, 20, FXKFollowBox::LEFT_EDGE},  {110, 20, FXKFollowBox::WHOLE_BOX}, {155, 20, FXKFollowBox::WHOLE_BOX},
      {156, 20, FXKFollowBox::RIGHT_EDGE}, {161, 20, FXKFollowBox::RIGHT_EDGE}, {162, 20, FXKFollowBox::NOWHERE},
      {50, 20, FXKFollowBox::NOWHERE},
  };
  for (const Hit& h : hits) EXPECT_EQ(box->hitTest(h.x, h.y), h.part) << h.x << "," << h.y;
  // With a total of 0 nothing is placed: the box keeps its last pixels.
  setRange(*box, 0, 0);
  EXPECT_EQ(box->getTotal(), 20000u);
}

TEST_F(FollowBox, EndsStayWithinTheSizeLimits) {
  struct Case {
    bool start;
    uint32_t value;
    uint32_t wantStart, wantEnd;
    bool changed;
  };
  // Start 10000, end 15000, sizes 4000 to 20000, total 20000.
  const Case cases[] = {
      {true, 2000, 2000, 15000, true},     // 13000 long: fits
      {true, 12000, 11000, 15000, true},   // too short: end - minimum
      {true, 16000, 11000, 15000, true},   // past the end: end - minimum
      {true, 10000, 10000, 15000, false},  // unchanged
      {false, 19000, 10000, 19000, true},
      {false, 25000, 10000, 20000, true},  // at most the total
      {false, 12000, 10000, 14000, true},  // too short: start + minimum
      {false, 3000, 10000, 14000, true},   // before the start: start + minimum
  };
  for (const Case& c : cases) {
    auto box = make(FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE);
    EXPECT_EQ(c.start ? box->setStart(c.value) : box->setEnd(c.value), c.changed) << c.value;
    EXPECT_EQ(box->getStart(), c.wantStart) << c.value;
    EXPECT_EQ(box->getEnd(), c.wantEnd) << c.value;
  }
  // The maximum size holds too.
  auto box = make(FOLLOW_LEFT_EDGE);
  setRange(*box, 1000, 3000);
  EXPECT_EQ(box->getEnd() - box->getStart(), 3000u);
  FXint range[2] = {0, 0};
  box->handle(nullptr, FXSEL(SEL_COMMAND, FXWindow::ID_GETINTRANGE), range);
  EXPECT_EQ(range[0], 1000);
  EXPECT_EQ(range[1], 3000);
  // A minimum larger than the end gives a start of 0, not a wrapped one.
  auto small = make(FOLLOW_LEFT_EDGE);
  small->setEnd(4000);
  small->setStart(0);
  setRange(*small, 6000, 20000);
  EXPECT_EQ(small->getStart(), 0u);
}

TEST_F(FollowBox, IntValueMovesTheEndTheOptionsAllow) {
  struct Case {
    FXuint follow;
    uint32_t start, end;
    FXint shown;
  };
  const Case cases[] = {
      {FOLLOW_MOVE, 100, 5100, 100},
      {FOLLOW_LEFT_EDGE, 100, 15000, 100},
      {FOLLOW_RIGHT_EDGE, 10000, 14000, 14000},
      {FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE, 10000, 15000, 10000},
  };
  for (const Case& c : cases) {
    auto box = make(c.follow);
    setValue(*box, 100);
    EXPECT_EQ(box->getStart(), c.start) << c.follow;
    EXPECT_EQ(box->getEnd(), c.end) << c.follow;
    FXint shown = -1;
    box->handle(nullptr, FXSEL(SEL_COMMAND, FXWindow::ID_GETINTVALUE), &shown);
    EXPECT_EQ(shown, c.shown) << c.follow;
  }
}

TEST_F(FollowBox, DragStepsStopAtTheLimitsAndReportChanges) {
  auto box = make(FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE | FOLLOW_MOVE);
  // The left edge dragged far right stops at end - minimum size; the end stays.
  box->beginDrag(FXKFollowBox::LEFT_EDGE, 107);
  box->dragTo(400);
  EXPECT_EQ(box->getStart(), 11000u);
  EXPECT_EQ(box->getEnd(), 15000u);
  EXPECT_EQ(listener.changes, 1);
  box->dragTo(400);  // no change, no news
  EXPECT_EQ(listener.changes, 1);
  // Left of the grab point is position 0.
  box->dragTo(-50);
  EXPECT_EQ(box->getStart(), 0u);
  EXPECT_EQ(listener.changes, 2);
  // The right edge goes at most to the total.
  box->layout();
  box->beginDrag(FXKFollowBox::RIGHT_EDGE, box->getBoxX() + box->getBoxWidth() + 2);
  box->dragTo(1000);
  EXPECT_EQ(box->getEnd(), 20000u);
  EXPECT_EQ(listener.changes, 3);
  // The whole box: the start goes at most to total - size (15000); the
  // box itself only sets its start, so its size limits stop it at 11000
  // (the partition sizer's engine keeps the size instead).
  box->setStart(10000);
  box->setEnd(15000);
  box->layout();
  box->beginDrag(FXKFollowBox::WHOLE_BOX, box->getBoxX() + 5);
  box->dragTo(1000);
  EXPECT_EQ(box->getStart(), 11000u);
  EXPECT_EQ(listener.changes, 4);
}

TEST_F(FollowBox, NoUsableWidthTakesNoDragStep) {
  auto box = make(FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE, 30);
  EXPECT_LE(box->getUsableWidth(), 0);
  box->beginDrag(FXKFollowBox::RIGHT_EDGE, 20);
  box->dragTo(25);
  box->dragTo(-25);
  EXPECT_EQ(box->getStart(), 10000u);
  EXPECT_EQ(box->getEnd(), 15000u);
  EXPECT_EQ(listener.changes, 0);
}

}  // namespace
