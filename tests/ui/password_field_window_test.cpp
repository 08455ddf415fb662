// password_field_window_test.cpp --- the password field on screen: one full circle per character, no '*'
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "ui/toolkit/fx_options.h"
#include "ui/toolkit/password_field.h"

namespace {

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// What the field's interior shows: where its dark pixels are.
struct Interior {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<unsigned long> pixels;
  bool dark(int col, int row) const { return (pixels[static_cast<size_t>(row * width + col)] & 0xFFFFFF) < 0x404040; }
};

// The runs of dark pixels along one row: their start columns and lengths.
std::vector<std::pair<int, int>> darkRuns(const Interior& in, int row) {
  std::vector<std::pair<int, int>> runs;
  for (int col = 0; col < in.width; ++col) {
    if (!in.dark(col, row)) continue;
    int start = col;
    while (col < in.width && in.dark(col, row)) ++col;
    runs.push_back({start, col - start});
  }
  return runs;
}

class PasswordFieldWindow : public WindowTest {};

TEST_F(PasswordFieldWindow, SixCharactersShowSixFullCirclesAndNoMask) {
  auto* shell = new FXMainWindow(app(), "Password entry", nullptr, nullptr, DECOR_TITLE | DECOR_BORDER, 0, 0, 320, 90);
  auto* column = new FXVerticalFrame(shell, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  FXTextField* field =
      makeTextField(column, 20, nullptr, 0, fxOptions(TEXTFIELD_PASSWD, FRAME_SUNKEN, FRAME_THICK), 2, 2, 2, 2);
  auto* other = new FXButton(column, "Other");
  auto* masked = dynamic_cast<FXKPasswordField*>(field);
  ASSERT_NE(masked, nullptr);
  // Fields without the option stay the toolkit's, with the normal font.
  FXTextField* plain = makeTextField(column, 10, nullptr, 0, FRAME_SUNKEN);
  EXPECT_EQ(dynamic_cast<FXKPasswordField*>(plain), nullptr);
  EXPECT_EQ(plain->getFont(), app()->getNormalFont());
  shell->create();
  shell->show(PLACEMENT_SCREEN);

  int diameter = 0, cell = 0, fontHeight = 0;
  std::string typed;
  std::vector<Interior> views;
  auto interior = [&] {
    Interior in;
    onGui([&] {
      FXint rx = 0, ry = 0;
      const FXint border = field->getBorderWidth();
      field->translateCoordinatesTo(rx, ry, app()->getRootWindow(), border, border);
      in.x = rx;
      in.y = ry;
      in.width = field->getWidth() - 2 * border;
      in.height = field->getHeight() - 2 * border;
    });
    in.pixels = stvtest::screen_pixels(in.x, in.y, in.width, in.height);
    return in;
  };
  auto grab = [&] { views.push_back(interior()); };
  driveWhileLooping([&] {
    unsigned long id = waitForWindow("Password entry");
    ASSERT_NE(id, 0u);
    onGui([&] {
      diameter = masked->circleDiameter();
      cell = masked->cellWidth();
      fontHeight = app()->getNormalFont()->getFontHeight();
    });
    clickOn(field);
    xdotool("type --delay 40 secret");
    settle();
    // The caret blinks (and the toolkit redraws around it) a few times.
    std::vector<unsigned long> shown = interior().pixels;
    int blinks = 0;
    waitUntil([&] {
      std::vector<unsigned long> now = interior().pixels;
      if (now != shown) ++blinks;
      shown = std::move(now);
      return blinks >= 3;
    });
    grab();
    shoot("password_field_focused", id);
    pressKeys(id, "Tab");
    settle();
    grab();
    shoot("password_field", id);
    onGui([&] { typed = field->getText().text(); });
  });
  EXPECT_EQ(typed, "secret");
  EXPECT_GE(diameter, fontHeight / 2) << "circles as large as a mask face two pixels taller would draw them";
  EXPECT_GT(cell, diameter);
  ASSERT_EQ(views.size(), 2u);
  for (size_t v = 0; v < views.size(); ++v) {
    const Interior& in = views[v];
    // The row through the circles' middle: six runs one diameter wide, one
    // cell apart (the focused view may add the caret after them).
    int middle = -1;
    for (int row = 0; row < in.height && middle < 0; ++row) {
      if (darkRuns(in, row).size() >= 6 && darkRuns(in, row)[0].second >= diameter - 1) middle = row;
    }
    ASSERT_GE(middle, 0) << "view " << v;
    middle += diameter / 2 - 1;
    std::vector<std::pair<int, int>> runs = darkRuns(in, middle);
    ASSERT_GE(runs.size(), 6u) << "view " << v;
    EXPECT_LE(runs.size(), v == 0 ? 7u : 6u) << "view " << v;
    for (int i = 0; i < 6; ++i) {
      EXPECT_GE(runs[i].second, diameter - 1) << "view " << v << " circle " << i;
      EXPECT_LE(runs[i].second, diameter + 1) << "view " << v << " circle " << i;
      if (i > 0) {
        EXPECT_EQ(runs[i].first - runs[i - 1].first, cell) << "view " << v << " circle " << i;
      }
    }
    if (v == 1) {
      // Unfocused: every dark pixel lies in one of the six circles' boxes,
      // and each box is mostly ink (a filled disc covers about 3/4 of it).
      const int top = middle - diameter / 2 - 1;
      int inside = 0;
      int outside = 0;
      for (int row = 0; row < in.height; ++row) {
        for (int col = 0; col < in.width; ++col) {
          if (!in.dark(col, row)) continue;
          bool inBox = false;
          for (int i = 0; i < 6; ++i) {
            if (col >= runs[i].first - 1 && col <= runs[i].first + diameter && row >= top && row <= top + diameter + 1) {
              inBox = true;
            }
          }
          (inBox ? inside : outside) += 1;
        }
      }
      EXPECT_EQ(outside, 0);
      EXPECT_GE(inside, 6 * diameter * diameter * 6 / 10);
    }
  }
  (void)other;
  delete shell;
}

}  // namespace
