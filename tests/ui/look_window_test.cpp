// look_window_test.cpp --- the skin on a 24-bit display: sizes, button states, progress chunks, scroll bars, header, sizer
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/look_shot.h"
#include "tests/ui/window_fixture.h"
#include "ui/dialogs/button_dialog.h"
#include "ui/dialogs/pending_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/look/button.h"
#include "ui/look/check_button.h"
#include "ui/look/frame_painters.h"
#include "ui/look/header.h"
#include "ui/look/progress_bar.h"
#include "ui/look/radio_button.h"
#include "ui/look/scroll_bar.h"
#include "ui/look/scroll_window.h"
#include "ui/look/sizer.h"
#include "ui/look/skin.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/size_spinner.h"

using namespace FX;
using stvtest::Shot;
using stvtest::shootPixels;
using stvtest::shootPixelsUntil;
using stvtest::WindowTest;
using stvtest::xdotool;

// A progress bar that counts its paints.
class CountingProgressBar : public FXKProgressBar {
  // Declares the class data and the message map hook that FXDEFMAP and FXIMPLEMENT fill in below.
  FXDECLARE(CountingProgressBar)

 public:
  CountingProgressBar(FXComposite* parent, int w, int h)
      : FXKProgressBar(parent, nullptr, 0, fxOptions(PROGRESSBAR_NORMAL, LAYOUT_FIX_WIDTH, LAYOUT_FIX_HEIGHT), 0, 0, w,
                       h, 0, 0, 0, 0) {}
  // Counts first, then hands the event to the real bar, so the drawing stays that of
  // FXKProgressBar.
  long onCountedPaint(FXObject* sender, FXSelector sel, void* ptr) {
    ++paints;
    return FXKProgressBar::onPaint(sender, sel, ptr);
  }
  // Atomic because the GUI thread raises it while the test body reads it from outside an onGui
  // call.
  std::atomic<int> paints{0};

 protected:
  // The toolkit's class macros create objects through a constructor without arguments.
  CountingProgressBar() = default;
};
// Only SEL_PAINT is taken over; messages without an entry here go on to the map of FXKProgressBar,
// named as the base in FXIMPLEMENT.
FXDEFMAP(CountingProgressBar) CountingProgressBarMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, CountingProgressBar::onCountedPaint),
};
FXIMPLEMENT(CountingProgressBar, FXKProgressBar, CountingProgressBarMap, ARRAYNUMBER(CountingProgressBarMap))

namespace {

class SkinWindow : public WindowTest {
 protected:
  // Null when the application's look is some other class. The first test asserts on this.
  static FXKSkin* skin() { return dynamic_cast<FXKSkin*>(app()->look()); }

  // A shown top-level window titled `title` holding a vertical frame; `build` adds children.
  static FXMainWindow* openWindow(const std::string& title, int w, int h,
                                  const std::function<void(FXComposite*)>& build) {
    FXMainWindow* top = nullptr;
    onGui([&] {
      top = new FXMainWindow(app(), title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, w, h);
      auto* frame = new FXVerticalFrame(top, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
      build(frame);
      // The children must exist by now: create() makes the server-side windows for the whole tree,
      // and show() needs them.
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    return top;
  }

  static void closeWindow(FXMainWindow* top) {
    // Deleting the top-level window deletes its children too, so widget pointers from `build` are
    // dead after this call.
    onGui([&] { delete top; });
  }


  // Where `widget` lies in its top-level window.
  static FXRectangle place(FXWindow* widget) {
    // Moves the widget's own corner (0, 0) into the coordinates of its shell. Screenshots use the
    // same origin, so the result can index a Shot directly. Call it once the layout has settled,
    // or the rectangle may still change.
    FXRectangle r;
    onGui([&] {
      FXint x = 0, y = 0;
      widget->translateCoordinatesTo(x, y, widget->getShell(), 0, 0);
      r = FXRectangle(x, y, widget->getWidth(), widget->getHeight());
    });
    return r;
  }

  // The picture `entry`'s state row painted by the shape painter over w x h
  // on the application's base colour: what a push button must show.
  static std::vector<FXColor> expectedButton(int state, int w, int h) {
    std::vector<FXColor> pixels(size_t(w) * h);
    // The canvas draws straight into `pixels`; there is no separate read back, and the vector must
    // not be resized while the canvas is in use.
    FXKPixelCanvas canvas(pixels.data(), w, h);
    canvas.setBackground(app()->getBaseColor());
    canvas.setForeground(app()->getBaseColor());
    // Filled first so that any pixel the shape painter leaves alone shows the base colour, as it
    // would on a real button.
    canvas.fillRectangle(0, 0, w, h);
    const FXKPicture picture = skin()->pictures().picture(SKIN_BUTTON);
    paintShapeFrame(canvas, FXRectangle(0, 0, w, h), picture, stripRow(picture, state, 23));
    // Screenshot pixels have no alpha byte, so it must go here as well or an exact comparison
    // would fail.
    for (auto& c : pixels) c = stvtest::rgb(c);
    return pixels;
  }
};

TEST_F(SkinWindow, DeepDisplayGetsTheSkinItsSizesAndBorderColour) {
  ASSERT_NE(skin(), nullptr);
  EXPECT_EQ(app()->getBorderColor(), FXKSkin::kLineColor);
  FXKScrollBar* bar = nullptr;
  FXKCheckButton* check = nullptr;
  FXKRadioButton* radio = nullptr;
  FXKScrollWindow* scrolled = nullptr;
  FXWindow* content = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin sizes", 200, 150, [&](FXComposite* parent) {
      bar = new FXKScrollBar(parent, nullptr, 0, fxOptions(SCROLLBAR_VERTICAL, LAYOUT_FIX_HEIGHT), 0, 0, 0, 60);
      // With an empty label and no padding, the default size is that of the indicator alone, which
      // is what the 16 pixel checks below measure.
      check = new FXKCheckButton(parent, "", nullptr, 0, CHECKBUTTON_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0);
      radio = new FXKRadioButton(parent, "", nullptr, 0, RADIOBUTTON_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0);
      scrolled = new FXKScrollWindow(parent, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 120, 40);
      // 300 x 300 content in a 120 x 40 view overflows both ways, so both scroll bars have to
      // appear.
      content = new FXVerticalFrame(scrolled, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 300, 300);
    });
    settle();
    onGui([&] {
      EXPECT_EQ(bar->getDefaultWidth(), 17);
      // A scroll window's own bars are the look's, and its content stays the content.
      for (FXScrollBar* own : {scrolled->verticalScrollBar(), scrolled->horizontalScrollBar()}) {
        // A failed assertion here leaves only this inner function; the window is still closed
        // below.
        ASSERT_NE(dynamic_cast<FXKScrollBar*>(own), nullptr);
        EXPECT_TRUE(own->shown());
      }
      EXPECT_EQ(scrolled->verticalScrollBar()->getWidth(), 17);
      EXPECT_EQ(scrolled->horizontalScrollBar()->getHeight(), 17);
      EXPECT_EQ(scrolled->contentWindow(), content);
      EXPECT_EQ(check->getDefaultWidth(), 16);
      EXPECT_EQ(check->getDefaultHeight(), 16);
      EXPECT_EQ(radio->getDefaultHeight(), 16);
    });
    closeWindow(top);
  });
}

TEST_F(SkinWindow, ButtonStatesShowTheirRowsAsDrivenWithThePointer) {
  FXKButton* button = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin button", 200, 100, [&](FXComposite* parent) {
      button = new FXKButton(parent, "", nullptr, nullptr, 0,
                             fxOptions(BUTTON_NORMAL, LAYOUT_FIX_WIDTH, LAYOUT_FIX_HEIGHT), 0, 0, 60, 26);
    });
    // The window is found by its title, which is why each test that opens one uses a title of its
    // own.
    unsigned long id = waitForWindow("Skin button");
    ASSERT_NE(id, 0u);
    settle();
    const FXRectangle r = place(button);
    const std::string window = std::to_string(id);
    // The pointer, the focus and the state reach the screen when the server
    // and the GUI thread get to them: look again until the row shows.
    auto shows = [&](int row, const std::string& name) {
      // The reference has the size of the laid out button, so the two pictures can be compared
      // pixel by pixel.
      const std::vector<FXColor> expected = expectedButton(row, r.w, r.h);
      const Shot shot = shootPixelsUntil("skin_button_" + name, id, [&](const Shot& s) {
        return s.crop(r.x, r.y, r.w, r.h) == expected;
      });
      // Compared again because the wait also ends on a timeout; the name tells which state failed.
      EXPECT_EQ(shot.crop(r.x, r.y, r.w, r.h), expected) << name;
    };
    // (190, 90) lies near the far corner of the 200 x 100 window, well off the 60 x 26 button, so
    // no hover shows.
    xdotool("mousemove --window " + window + " 190 90");
    shows(0, "normal");
    xdotool("mousemove --window " + window + " " + std::to_string(r.x + 10) + " " + std::to_string(r.y + 10));
    shows(1, "hover");
    // The pointer stays on the button here, so the disabled row has to win over the hover row.
    onGui([&] { button->disable(); });
    shows(3, "disabled");
    onGui([&] { button->enable(); });
    // The press lands on the button because the pointer has not moved since the hover step.
    xdotool("mousedown 1");
    shows(2, "pressed");
    xdotool("mouseup 1");
    // Moved away again, since a pointer left on the button could show the hover row instead of the
    // default one.
    xdotool("mousemove --window " + window + " 190 90");
    // The press gave the button the focus: in the focused window it shows the default ring.
    xdotool("windowfocus --sync " + window);
    shows(4, "default");
    // The toolkit lets go of a held button when it is disabled; a button held
    // down by its owner stays pressed.
    onGui([&] {
      // The order matters: disabling lets go of a held button, so the down state has to be set
      // afterwards. The pressed row 2 must then win over the disabled row 3.
      button->disable();
      button->setState(STATE_DOWN);
    });
    shows(2, "pressed_disabled");
    closeWindow(top);
  });
}

TEST_F(SkinWindow, DisabledLabelIsEngraved) {
  FXKButton* button = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin label", 200, 100, [&](FXComposite* parent) {
      button = new FXKButton(parent, "Disabled", nullptr, nullptr, 0,
                             fxOptions(BUTTON_NORMAL, LAYOUT_FIX_WIDTH, LAYOUT_FIX_HEIGHT), 0, 0, 100, 26);
      // Disabled before the window is shown, so no shot can catch the label in its enabled colour.
      button->disable();
    });
    unsigned long id = waitForWindow("Skin label");
    ASSERT_NE(id, 0u);
    settle();
    const FXRectangle r = place(button);
    FXColor shadow = 0;
    onGui([&] { shadow = stvtest::rgb(button->getShadowColor()); });
    // Engraved: the label is drawn in the shadow colour over the highlight
    // colour (smoothed fonts blend their edges), never in the dark text colour.
    auto near = [](FXColor a, FXColor b) {
      return std::abs(int(FXREDVAL(a)) - int(FXREDVAL(b))) < 24 && std::abs(int(FXGREENVAL(a)) - int(FXGREENVAL(b))) < 24 &&
             std::abs(int(FXBLUEVAL(a)) - int(FXBLUEVAL(b))) < 24;
    };
    int shadowPixels = 0, darkPixels = 0;
    shootPixelsUntil("skin_button_engraved", id, [&](const Shot& shot) {
      // The counts start over with every shot. Otherwise the tries would add up, and the checks
      // below would not describe the last one.
      shadowPixels = darkPixels = 0;
      // Four pixels are left out on each side so the frame's own colours do not count: of the 100
      // x 26 button, 92 x 18 is examined.
      for (FXColor c : shot.crop(r.x + 4, r.y + 4, r.w - 8, r.h - 8)) {
        shadowPixels += near(c, shadow);
        darkPixels += FXREDVAL(c) < 60 && FXGREENVAL(c) < 60 && FXBLUEVAL(c) < 60;
      }
      return shadowPixels > 10 && darkPixels == 0;
    });
    EXPECT_GT(shadowPixels, 10);
    EXPECT_EQ(darkPixels, 0);
    closeWindow(top);
  });
}

// Runs of chunk pixels (green over red) along the bar's middle row.
int countChunks(const Shot& shot, const FXRectangle& bar) {
  int runs = 0;
  bool inside = false;
  const int y = bar.y + bar.h / 2;
  for (int x = bar.x; x < bar.x + bar.w; ++x) {
    const FXColor c = shot.at(x, y);
    // White, grey and black have nearly equal green and red, so the margin of 40 keeps background
    // and frame lines out of the count.
    const bool green = int(FXGREENVAL(c)) > int(FXREDVAL(c)) + 40;
    // A run counts at its first pixel. Chunks therefore need a gap between them: two that touch
    // would count as one.
    if (green && !inside) ++runs;
    inside = green;
  }
  return runs;
}

TEST_F(SkinWindow, ProgressBarDrawsWholeChunksAndRepaintsOnlyWhenOneChanges) {
  CountingProgressBar* bar = nullptr;
  CountingProgressBar* narrow = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin progress", 200, 100, [&](FXComposite* parent) {
      bar = new CountingProgressBar(parent, 108, 20);
      // Too narrow for a single whole chunk: even at 900 of 1000 it must stay empty.
      narrow = new CountingProgressBar(parent, 17, 20);
    });
    unsigned long id = waitForWindow("Skin progress");
    ASSERT_NE(id, 0u);
    onGui([&] {
      bar->setTotal(1000);
      bar->setProgress(300);
      narrow->setTotal(1000);
      narrow->setProgress(900);
    });
    settle();
    const FXRectangle r = place(bar), n = place(narrow);
    // Waits for the wanted number, then counts the last shot again, so a failure reports the
    // number really seen.
    auto chunksUntil = [&](const std::string& name, const FXRectangle& where, int chunks) {
      return countChunks(shootPixelsUntil(name, id, [&](const Shot& s) { return countChunks(s, where) == chunks; }),
                         where);
    };
    EXPECT_EQ(chunksUntil("skin_progress_300", r, 3), 3);
    EXPECT_EQ(countChunks(shootPixels("skin_progress_narrow", id), n), 0);
    onGui([&] { bar->setProgress(400); });
    EXPECT_EQ(chunksUntil("skin_progress_400", r, 4), 4);

    // Going back from 400 to 310 takes the fourth chunk away and so forces a paint. The step to
    // 390 below then stays within three chunks.
    onGui([&] { bar->setProgress(310); });
    // Counted only once 310 is on the screen, so its own paint is behind us.
    const Shot before = shootPixelsUntil("skin_progress_310", id, [&](const Shot& s) { return countChunks(s, r) == 3; });
    EXPECT_EQ(countChunks(before, r), 3);
    settle();
    // Read only after settling; a paint still under way would otherwise be blamed on the next
    // step.
    const int paints = bar->paints;
    onGui([&] { bar->setProgress(390); });
    settle();
    // Three chunks before and after, so no paint may have run, and the whole window must look the
    // same. The value itself is still stored, as the check of getProgress() shows.
    EXPECT_EQ(bar->paints, paints);
    EXPECT_EQ(shootPixels("skin_progress_390", id).pixels, before.pixels);
    onGui([&] { EXPECT_EQ(bar->getProgress(), 390u); });

    onGui([&] {
      // With a total of zero there is no share to work out, and the bar must show no chunks. The
      // explicit update() asks for a repaint whatever setProgress() decides.
      bar->setTotal(0);
      bar->setProgress(5);
      bar->update();
    });
    EXPECT_EQ(chunksUntil("skin_progress_total0", r, 0), 0);
    closeWindow(top);
  });
}

TEST_F(SkinWindow, ScrollBarWhoseThumbDoesNotFitShowsOnlyBackgroundAndArrows) {
  FXKScrollBar* bar = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin scroll", 200, 100, [&](FXComposite* parent) {
      // Of the 40 pixels the two arrows take 2 x 17 = 34, which leaves 6 between them: too few for
      // a thumb. Range 100 with page 10 would otherwise call for one.
      bar = new FXKScrollBar(parent, nullptr, 0, fxOptions(SCROLLBAR_HORIZONTAL, LAYOUT_FIX_WIDTH), 0, 0, 40, 0);
      bar->setRange(100);
      bar->setPage(10);
    });
    unsigned long id = waitForWindow("Skin scroll");
    ASSERT_NE(id, 0u);
    settle();
    const FXRectangle r = place(bar);
    // The regions below assume 17 x 17 arrow squares, so another height would make them
    // meaningless.
    ASSERT_EQ(r.h, 17);
    FXColor back = 0;
    onGui([&] { back = stvtest::rgb(bar->getBackColor()); });
    auto arrowPixels = [&](const Shot& shot) {
      int n = 0;
      // Looks at the left arrow square only, 17 x 17 = 289 pixels, and counts those that differ
      // from the background.
      for (FXColor c : shot.crop(r.x, r.y, 17, r.h)) n += c != back;
      return n;
    };
    auto onlyBackBetween = [&](const Shot& shot) {
      for (FXColor c : shot.crop(r.x + 17, r.y, r.w - 34, r.h))
        if (c != back) return false;
      return true;
    };
    // Both conditions are needed: a bar filled with plain background but without its arrows would
    // pass the first one alone.
    const Shot shot = shootPixelsUntil("skin_scroll_nofit", id,
                                       [&](const Shot& s) { return onlyBackBetween(s) && arrowPixels(s) > 100; });
    // Between the two 17-pixel arrow squares only the background shows.
    for (FXColor c : shot.crop(r.x + 17, r.y, r.w - 34, r.h)) EXPECT_EQ(c, back);
    EXPECT_GT(arrowPixels(shot), 100);
    closeWindow(top);
  });
}

// The spinner's frame is the look's field frame: one line in the look's
// colour, the field's background inside it.
TEST_F(SkinWindow, SpinnerTakesTheLooksFieldFrame) {
  FXKSpinner* spinner = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin spinner", 200, 80, [&](FXComposite* parent) {
      // The options ask for a thick sunken frame, yet the look must draw its single line instead.
      spinner = new FXKSizeSpinner(parent, 10, nullptr, 0, FRAME_SUNKEN | FRAME_THICK | SPIN_SIZE);
    });
    unsigned long id = waitForWindow("Skin spinner");
    ASSERT_NE(id, 0u);
    settle();
    const FXRectangle r = place(spinner);
    FXColor back = 0;
    onGui([&] { back = stvtest::rgb(spinner->getBackColor()); });
    Shot shot = shootPixels("skin_spinner", id);
    // Two opposite corners and the middle of the top edge. The last column and row are at w - 1
    // and h - 1.
    for (FXColor c : {shot.at(r.x, r.y), shot.at(r.x + r.w - 1, r.y + r.h - 1), shot.at(r.x + r.w / 2, r.y)}) {
      EXPECT_EQ(c, stvtest::rgb(FXKSkin::kLineColor));
    }
    // Background just one pixel in from the corner shows that the line is one pixel thick.
    EXPECT_EQ(shot.at(r.x + 1, r.y + 1), back);
    closeWindow(top);
  });
}

TEST_F(SkinWindow, HeaderDrawsItsItemsAndTheFillerAfterTheLast) {
  FXKHeader* header = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin header", 320, 80, [&](FXComposite* parent) {
      // Stretched to the window's width, the header is wider than its items, 80 + 100 = 180, so a
      // filler remains from x = 180 on.
      header = new FXKHeader(parent, nullptr, 0, HEADER_HORIZONTAL | HEADER_BUTTON | LAYOUT_FILL_X);
      header->appendItem("Name", nullptr, 80);
      header->appendItem("Size", nullptr, 100);
    });
    unsigned long id = waitForWindow("Skin header");
    ASSERT_NE(id, 0u);
    settle();
    const FXRectangle r = place(header);
    // Painted off-screen: an item at its width and the filler behind the last.
    auto painted = [&](int entry, int w, int x, int y) {
      std::vector<FXColor> pixels(size_t(w) * r.h);
      FXKPixelCanvas canvas(pixels.data(), w, r.h);
      const FXKPicture p = skin()->pictures().picture(entry);
      const int row = skin()->pictures().rowHeight(entry);
      // Takes the first row of the picture, the one for an item in its normal state.
      paintPictureFrame(canvas, FXRectangle(0, 0, w, r.h), p, FXRectangle(0, 0, p.width, row));
      return stvtest::rgb(pixels[size_t(y) * w + x]);
    };
    // The references hold no text, so the points must keep clear of the captions; this row is next
    // to the bottom edge.
    const int bottom = r.h - 2;
    // Screen points and what they must show.
    const std::vector<std::pair<FXPoint, FXColor>> points = {
        {FXPoint(r.x + 3, r.y + bottom), painted(SKIN_HEADER, 80, 3, bottom)},
        {FXPoint(r.x + 80 + 50, r.y + bottom), painted(SKIN_HEADER, 100, 50, bottom)},
        {FXPoint(r.x + 250, r.y + bottom), painted(SKIN_HEADER_FILLER, r.w - 180, 70, bottom)},
        {FXPoint(r.x + 250, r.y + 2), painted(SKIN_HEADER_FILLER, r.w - 180, 70, 2)},
    };
    auto dark = [&](const Shot& shot) {
      int n = 0;
      // Blue is not tested, so dark blue counts too. The strip covers the start of the first item,
      // where "Name" stands.
      for (FXColor c : shot.crop(r.x + 2, r.y + 2, 60, r.h - 4)) n += FXREDVAL(c) < 80 && FXGREENVAL(c) < 80;
      return n;
    };
    // Waits for the captions as well as the pictures, since a shot with the right backgrounds may
    // still lack its text.
    const Shot shot = shootPixelsUntil("skin_header", id, [&](const Shot& s) {
      for (const auto& [at, colour] : points)
        if (s.at(at.x, at.y) != colour) return false;
      return dark(s) > 5;
    });
    for (const auto& [at, colour] : points) EXPECT_EQ(shot.at(at.x, at.y), colour) << at.x << "," << at.y;
    // The captions are drawn on the items.
    EXPECT_GT(dark(shot), 5);
    closeWindow(top);
  });
}

TEST_F(SkinWindow, SizerShowsBothSharesOnTheirColours) {
  FXKSizer* sizer = nullptr;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    top = openWindow("Skin sizer", 320, 80, [&](FXComposite* parent) {
      sizer = new FXKSizer(parent, nullptr, 0, fxOptions(SLIDER_NORMAL, LAYOUT_FIX_WIDTH), 0, 0, 300, 0);
      sizer->setSlotSize(20);
      sizer->setRange(0, 100);
      sizer->setTotal(100);
      sizer->setValue(30);
    });
    unsigned long id = waitForWindow("Skin sizer");
    ASSERT_NE(id, 0u);
    settle();
    onGui([&] {
      EXPECT_EQ(sizer->leftText(), "30%");
      EXPECT_EQ(sizer->rightText(), "70%");
    });
    FXint headSize = 0;
    // The head's width is needed to begin the right-hand scan beyond it.
    onGui([&] { headSize = sizer->getHeadSize(); });
    const FXRectangle r = place(sizer);
    const int y0 = r.y + r.h / 2 - 5, rows = 10;
    // Left of the head (about 30% along): blue with white text; right of it: white with blue text.
    int blue = 0, whiteOnLeft = 0, white = 0, blueOnRight = 0;
    shootPixelsUntil("skin_sizer", id, [&](const Shot& shot) {
      // Reset for each shot, so the counts checked afterwards belong to the last one alone.
      blue = whiteOnLeft = white = blueOnRight = 0;
      for (int y = y0; y < y0 + rows; ++y) {
        // The head begins at most 30% of 300 = 90 pixels in, so stopping at 80 keeps it out of the
        // left-hand scan.
        for (int x = r.x + 6; x < r.x + 80; ++x) {
          const FXColor c = shot.at(x, y);
          blue += c == stvtest::rgb(FXRGB(0, 0, 255));
          whiteOnLeft += c == stvtest::rgb(FXRGB(255, 255, 255));
        }
        // The head ends by 90 + headSize at the latest; starting at 110 + headSize leaves at least
        // 20 pixels to spare.
        for (int x = r.x + 110 + headSize; x < r.x + r.w - 6; ++x) {
          const FXColor c = shot.at(x, y);
          white += c == stvtest::rgb(FXRGB(255, 255, 255));
          blueOnRight += c == stvtest::rgb(FXRGB(0, 0, 255));
        }
      }
      // Only exact colours count. Smoothed letters have few such pixels, hence the low limit of 5
      // for text against 100 for the ground.
      return blue > 100 && whiteOnLeft > 5 && white > 100 && blueOnRight > 5;
    });
    EXPECT_GT(blue, 100);
    EXPECT_GT(whiteOnLeft, 5);
    EXPECT_GT(white, 100);
    EXPECT_GT(blueOnRight, 5);

    onGui([&] {
      // An empty range has no width to divide by: the share must come out as 0, and the texts as
      // 0% and 100%.
      sizer->setRange(50, 50);
      sizer->setValue(50);
      EXPECT_EQ(sizer->shownShare(), 0);
      EXPECT_EQ(sizer->leftText(), "0%");
      EXPECT_EQ(sizer->rightText(), "100%");
    });
    settle();
    closeWindow(top);
  });
}

TEST_F(SkinWindow, DialogsAreBuiltFromTheSkinnedClasses) {
  // The dialogs are only built, not shown, so this test needs neither the event loop nor a
  // screenshot. They live on the stack and go away in reverse order, before the main window they
  // belong to.
  FXKDialog dialog(mainWindow(), u"Skinned dialog");
  dialog.addButtons(dlg::kOk | dlg::kCancelDefault, true);
  EXPECT_NE(dynamic_cast<FXKButton*>(dialog.okButton()), nullptr);
  EXPECT_NE(dynamic_cast<FXKButton*>(dialog.cancelButton()), nullptr);
  FXKProgressDialog progress(mainWindow(), u"Skinned progress", 0);
  EXPECT_NE(progress.bar(), nullptr);
  FXKPendingDialog pending(mainWindow(), u"Skinned pending", DECOR_TITLE | DECOR_CLOSE);
  EXPECT_NE(dynamic_cast<FXKButton*>(pending.cancelButton()), nullptr);
}

}  // namespace
