// follow_box_window_test.cpp --- the follow box on screen, dragged with xdotool
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "ui/widgets/follow_box.h"

namespace {

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// Drives a real box with synthetic mouse input: widget geometry is read on the GUI thread, turned
// into root coordinates for xdotool, and the resulting values are polled until they match. The
// listener is the box's target and counts its change messages. The asserts after the loop work on
// copies, since the window is deleted by then.
class Listener : public FXObject {
 public:
  long handle(FXObject*, FXSelector selector, void*) override {
    if (FXSELTYPE(selector) == SEL_CHANGED) ++changes;
    return 0;
  }
  int changes = 0;
};

using FollowBoxWindow = WindowTest;

// The user grabs the right grip and drags it 40 pixels to the right, then
// takes the whole box to the far left.
TEST_F(FollowBoxWindow, GripsAndTheBoxFollowThePointer) {
  Listener listener;
  FXKFollowBox* box = nullptr;
  FXMainWindow* top = nullptr;
  uint32_t endAfterGrip = 0, startAfterMove = 0, endAfterMove = 0;
  bool handMade = false;
  // A usable width of 1 keeps the division after the loop defined if the window never appears,
  // because ASSERT_NE leaves only the lambda.
  FXint rootX = 0, rootY = 0, gripX = 0, boxX = 0, usable = 1;
  driveWhileLooping([&] {
    onGui([&] {
      top = new FXMainWindow(app(), "Follow box", nullptr, nullptr, DECOR_ALL, 0, 0, 240, 60);
      box = new FXKFollowBox(top, &listener, 1,
                             FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | FOLLOW_RIGHT_EDGE | FOLLOW_MOVE);
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    ASSERT_NE(waitForWindow("Follow box"), 0u);
    settle();
    onGui([&] {
      handMade = box->getHandCursor() != nullptr && box->getHandCursor()->id() != 0;
      box->translateCoordinatesTo(rootX, rootY, app()->getRootWindow(), 0, box->getHeight() / 2);
      // Three pixels past the box's right end lies inside the right grip, not on the box.
      gripX = box->getBoxX() + box->getBoxWidth() + 3;
      // Still valid for the second drag, as the first moves only the end.
      boxX = box->getBoxX();
      usable = box->getUsableWidth();
    });
    const std::string y = std::to_string(rootY);
    xdotool("mousemove --sync " + std::to_string(rootX + gripX) + " " + y);
    xdotool("mousemove --sync " + std::to_string(rootX + gripX + 1) + " " + y);
    xdotool("mousedown 1");
    // Pressed at gripX + 1 and released at gripX + 41, so the travel is exactly 40 pixels.
    xdotool("mousemove --sync " + std::to_string(rootX + gripX + 41) + " " + y);
    xdotool("mouseup 1");
    const double perPixel = 20000.0 / usable;
    waitOnGui([&] {
      endAfterGrip = box->getEnd();
      // With 200 usable pixels, one is 100 units: 15000 becomes 19000, give or take 101.
      return std::abs(double(endAfterGrip) - (15000.0 + 40 * perPixel)) <= perPixel + 1;
    });
    xdotool("mousemove --sync " + std::to_string(rootX + boxX + 4) + " " + y);
    xdotool("mousemove --sync " + std::to_string(rootX + boxX + 5) + " " + y);
    xdotool("mousedown 1");
    // Pixel 2 is left of where position 0 is drawn, so the start is held at 0.
    xdotool("mousemove --sync " + std::to_string(rootX + 2) + " " + y);
    xdotool("mouseup 1");
    waitOnGui([&] {
      startAfterMove = box->getStart();
      endAfterMove = box->getEnd();
      return startAfterMove == 0 && endAfterMove == endAfterGrip;
    });
    onGui([&] { delete top; });
  });
  EXPECT_TRUE(handMade);
  // 40 pixels further, within a pixel's worth of units.
  const double perPixel = 20000.0 / usable;
  EXPECT_NEAR(double(endAfterGrip), 15000.0 + 40 * perPixel, perPixel + 1);
  // Dragged as a whole to the left: the start goes to 0, the end stays.
  EXPECT_EQ(startAfterMove, 0u);
  EXPECT_EQ(endAfterMove, endAfterGrip);
  // A lower bound, since one drag may report several steps.
  EXPECT_GE(listener.changes, 2);
}

}  // namespace
