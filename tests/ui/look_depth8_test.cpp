// look_depth8_test.cpp --- an 8-bit display keeps the toolkit's look: sizes and a window equal to plain classes
#include <string>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/look_shot.h"
#include "tests/ui/window_fixture.h"
#include "ui/look/button.h"
#include "ui/look/check_button.h"
#include "ui/look/combo_box.h"
#include "ui/look/progress_bar.h"
#include "ui/look/radio_button.h"
#include "ui/look/scroll_bar.h"
#include "ui/look/scroll_window.h"
#include "ui/look/skin.h"
#include "ui/look/slider.h"
#include "ui/look/text_field.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;
using stvtest::shootPixels;
using stvtest::WindowTest;

namespace {

// This binary's display is 8 bits deep (before the fixture starts it).
const bool eightBits = (stvtest::set_x_display_depth(8), true);

// Both families of classes go through this one body, so the two windows can differ in nothing but
// the classes. Each type must accept the same constructor arguments as its counterpart.
template <class Button, class Check, class Radio, class Field, class Combo, class Bar, class Slider, class Scroll>
void addEveryKind(FXComposite* f) {
  // Fixes the width at 200 for the widgets that have no text to size them; their height stays the
  // default.
  const FXuint fixed = LAYOUT_FIX_WIDTH;
  new Button(f, "Button");
  new Check(f, "Check");
  new Radio(f, "Radio");
  new Field(f, 12);
  auto* combo = new Combo(f, 10, nullptr, 0, fxOptions(COMBOBOX_NORMAL, FRAME_SUNKEN, FRAME_THICK));
  combo->appendItem("One");
  auto* bar = new Bar(f, nullptr, 0, PROGRESSBAR_NORMAL | fixed, 0, 0, 200, 0);
  // A partly filled bar shows both its filled and its empty area in the comparison.
  bar->setProgress(40);
  new Slider(f, nullptr, 0, SLIDER_NORMAL | fixed, 0, 0, 200, 0);
  auto* scroll = new Scroll(f, nullptr, 0, SCROLLBAR_HORIZONTAL | fixed, 0, 0, 200, 0);
  // Range and page differ, so that the thumb takes up a part of the track and both get drawn.
  scroll->setRange(100);
  scroll->setPage(20);
}

class PlainLookWindow : public WindowTest {
 protected:
  // One window of every skinned kind, built from the skinned classes or from
  // the toolkit's own.
  static FXMainWindow* build(const std::string& title, bool skinned) {
    FXMainWindow* top = nullptr;
    onGui([&] {
      top = new FXMainWindow(app(), title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, 260, 300);
      auto* f = new FXVerticalFrame(top, LAYOUT_FILL_X | LAYOUT_FILL_Y);
      if (skinned) {
        addEveryKind<FXKButton, FXKCheckButton, FXKRadioButton, FXKTextField, FXKComboBox, FXKProgressBar, FXKSlider,
                     FXKScrollBar>(f);
      } else {
        addEveryKind<FXButton, FXCheckButton, FXRadioButton, FXTextField, FXComboBox, FXProgressBar, FXSlider,
                     FXScrollBar>(f);
      }
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    return top;
  }
};

TEST_F(PlainLookWindow, EightBitDisplayKeepsTheToolkitSizes) {
  ASSERT_NE(app()->look(), nullptr);
  // A look is installed even at this depth, but it is the plain one: the skin needs more than 8
  // bits.
  EXPECT_EQ(dynamic_cast<FXKSkin*>(app()->look()), nullptr);
  FXKCheckButton* check = nullptr;
  FXKScrollBar* bar = nullptr;
  driveWhileLooping([&] {
    onGui([&] {
      // An empty label and zero padding leave nothing but the box, so the default size is the size
      // of the box. With the skin it would be 16, and a scroll bar would measure 17 instead of 15.
      check = new FXKCheckButton(mainWindow(), "", nullptr, 0, CHECKBUTTON_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0);
      bar = new FXKScrollBar(mainWindow());
      auto* scrolled = new FXKScrollWindow(mainWindow());
      EXPECT_EQ(check->getDefaultWidth(), 13);
      EXPECT_EQ(check->getDefaultHeight(), 13);
      EXPECT_EQ(bar->getDefaultWidth(), 15);
      // The scroll window must make its bars from the skinned class itself; the toolkit's own
      // would also be 15 wide here and hide the difference.
      EXPECT_NE(dynamic_cast<FXKScrollBar*>(scrolled->verticalScrollBar()), nullptr);
      EXPECT_EQ(scrolled->verticalScrollBar()->getDefaultWidth(), 15);
      EXPECT_EQ(scrolled->horizontalScrollBar()->getDefaultHeight(), 15);
      // Deleted in the same GUI step that built them, so they never take part in a layout of the
      // main window.
      delete check;
      delete bar;
      delete scrolled;
    });
  });
}

TEST_F(PlainLookWindow, SkinnedClassesDrawExactlyAsTheToolkitsOwn) {
  driveWhileLooping([&] {
    // One window at a time: without a window manager an uncovered window
    // is the only one whose pixels a screenshot can read.
    auto shoot = [&](const std::string& title, bool skinned) {
      FXMainWindow* top = build(title, skinned);
      unsigned long id = waitForWindow(title);
      EXPECT_NE(id, 0u);
      settle();
      // The title also selects the name of the shot, so it must match the literal passed for the
      // skinned window below.
      stvtest::Shot shot = shootPixels(title == "Skinned classes" ? "depth8_skinned" : "depth8_plain", id);
      onGui([&] { delete top; });
      return shot;
    };
    const stvtest::Shot first = shoot("Skinned classes", true);
    const stvtest::Shot second = shoot("Plain classes", false);
    EXPECT_EQ(first.width, second.width);
    EXPECT_EQ(first.height, second.height);
    // Compared inside EXPECT_TRUE so that a difference does not print both pixel arrays in full.
    EXPECT_TRUE(first.pixels == second.pixels);
  });
}

}  // namespace
