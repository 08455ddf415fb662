// text_view_window_test.cpp --- the mark-up view on screen: alignment in pixels, links, late texts
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "library/fxwstring_fox.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

namespace {

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// A window of fixed size holding one text view.
struct ViewWindow {
  FXTopWindow* shell;
  FXKTextView* view;
  ViewWindow(FXApp* app, const char* title, const FXWString& text, FXint width) {
    shell = new FXMainWindow(app, title, nullptr, nullptr, DECOR_TITLE | DECOR_BORDER, 0, 0, width, 120, 0, 0, 0, 0);
    view = new FXKTextView(shell, nullptr, 0, LAYOUT_FILL_X | LAYOUT_FILL_Y | TEXTVIEW_BASECOLOR);
    view->setText(text);
    shell->create();
    shell->show(PLACEMENT_SCREEN);
  }
  ~ViewWindow() { delete shell; }
};

// Screen x of the first and last pixel of `colour` in the screen row `y`
// between x0 and x1; -1 when there is none.
std::pair<int, int> inkExtent(int y, int x0, int x1, unsigned long colour) {
  int first = -1;
  int last = -1;
  for (int x = x0; x < x1; ++x) {
    if (stvtest::pixel_at(x, y) == colour) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

// Whether a child of this process runs the stand-in link handler.
bool handlerRuns() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream after(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(after >> state >> parent) || parent != ::getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    const std::string command((std::istreambuf_iterator<char>(cmdline)), {});
    if (command.find("xdg-open") != std::string::npos) return true;
  }
  return false;
}

class TextViewWindow : public WindowTest {};

TEST_F(TextViewWindow, CentredLineIsCentredOnScreen) {
  // Full blocks fill their whole advance, so the ink is the run.
  ViewWindow w(app(), "Centred", FXWString(u"<center>\u2588\u2588\u2588\u2588\u2588"), 301);
  FXint rootX = 0, rootY = 0, lineY = 0;
  FXint width = 0;
  TextRun run;
  std::pair<int, int> ink;
  // A glyph's ink may stop a pixel short of its run.
  auto drawnAsPlaced = [&] {
    return std::abs(ink.first - (rootX + run.x)) <= 1 && std::abs(ink.second + 1 - (rootX + run.x + run.width)) <= 1;
  };
  driveWhileLooping([&] {
    ASSERT_NE(waitForWindow("Centred"), 0u);
    // Placed and painted once the window's layout and paint have run.
    waitUntil([&] {
      onGui([&] {
        w.view->translateCoordinatesTo(rootX, rootY, app()->getRootWindow(), 0, 0);
        width = w.view->getWidth();
        lineY = rootY + FXKTextView::kMargin + app()->getNormalFont()->getFontHeight() / 2;
        run = w.view->markup().runs().front();
      });
      ink = inkExtent(lineY, rootX, rootX + width, 0x000000);
      return drawnAsPlaced();
    });
    shoot("text_view_centred");
  });
  // The run is centred between the margins...
  const int leftGap = run.x - FXKTextView::kMargin;
  const int rightGap = (width - FXKTextView::kMargin) - (run.x + run.width);
  EXPECT_LE(std::abs(leftGap - rightGap), 1) << "left " << leftGap << " right " << rightGap;
  // ...and drawn where it was placed.
  auto [first, last] = ink;
  EXPECT_LE(std::abs(first - (rootX + run.x)), 1);
  EXPECT_LE(std::abs(last + 1 - (rootX + run.x + run.width)), 1);
}

TEST_F(TextViewWindow, TextSetWhileShownIsDrawn) {
  ViewWindow w(app(), "Late text", FXWString(), 300);
  FXint rootX = 0, rootY = 0, lineY = 0;
  driveWhileLooping([&] {
    ASSERT_NE(waitForWindow("Late text"), 0u);
    std::thread worker([&] {
      applyToWindow(w.view, [&] { w.view->setText(u"<b>\u2588\u2588\u2588</b>"); });
    });
    worker.join();
    waitUntil([&] {
      onGui([&] {
        w.view->translateCoordinatesTo(rootX, rootY, app()->getRootWindow(), 0, 0);
        lineY = rootY + FXKTextView::kMargin + app()->getNormalFont()->getFontHeight() / 2;
      });
      return inkExtent(lineY, rootX, rootX + 120, 0x000000).first >= 0;
    });
  });
  EXPECT_GE(inkExtent(lineY, rootX, rootX + 120, 0x000000).first, 0);
}

// A description as a wizard page shows it: a text view in a group box in a
// one-column matrix, which asks every child for its size at each layout. A
// new text at an unchanged size still wraps to the view's width, and the
// view is given the height of all its lines.
TEST_F(TextViewWindow, NewTextAtTheSameSizeWrapsToTheViewsWidth) {
  const FXWString first(u"Selecting this item lets the estimate follow the level: the archive gets smaller "
                        u"and imaging takes longer as the level goes up.");
  const FXWString second(u"The archive is estimated at 1.2 GB and takes 3 minutes at this level; "
                         u"choosing a higher level makes it smaller and the imaging slower.");
  FXTopWindow* shell = nullptr;
  FXKTextView* view = nullptr;
  onGui([&] {
    shell = new FXMainWindow(app(), "Wrapped description", nullptr, nullptr, DECOR_TITLE | DECOR_BORDER, 0, 0, 300,
                             200, 0, 0, 0, 0);
    auto* matrix = new FXMatrix(shell, 1, fxOptions(MATRIX_BY_COLUMNS, LAYOUT_FILL_X, LAYOUT_FILL_Y));
    auto* box =
        new FXGroupBox(matrix, "Description",
                       fxOptions(FRAME_LINE, LAYOUT_FILL_X, LAYOUT_FILL_Y, LAYOUT_FILL_COLUMN, LAYOUT_FILL_ROW));
    view = new FXKTextView(box, nullptr, 0, TEXTVIEW_BASECOLOR | TEXTVIEW_JUSTIFY | LAYOUT_FILL_X | LAYOUT_FILL_Y);
    view->setText(first);
    shell->create();
    shell->show(PLACEMENT_SCREEN);
  });
  // Every line ends inside the view, and there is more than one.
  auto wrapped = [&] {
    const auto& lines = view->lines();
    if (lines.size() < 2 || view->getWidth() < 50) return false;
    for (const TextLine& line : lines) {
      const TextRun& end = view->markup().runs()[line.lastRun];
      if (end.x + end.width > view->getWidth()) return false;
    }
    return true;
  };
  driveWhileLooping([&] {
    ASSERT_NE(waitForWindow("Wrapped description"), 0u);
    ASSERT_TRUE(waitOnGui(wrapped)) << "the first text wraps";
    for (const FXWString& text : {second, first}) {
      onGui([&] { view->setText(text); });
      settle();  // the layout the new text asks for has run
      EXPECT_TRUE(waitOnGui(wrapped)) << "a new text wraps too";
      onGui([&] { EXPECT_LE(view->getContentHeight(), view->getHeight()) << "every line shows"; });
    }
    onGui([&] { delete shell; });
  });
}

TEST_F(TextViewWindow, HttpLinkRunsTheHandlerWithOneArgumentAndOtherSchemesNothing) {
  // A stand-in handler on PATH that records its arguments.
  const std::string bin = scratch()->file("bin");
  ::mkdir(bin.c_str(), 0755);
  const std::string record = scratch()->file("opened");
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << record << ".tmp && mv " << record << ".tmp " << record
           << "\n";
  }
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  const char* hostile = "http://example.org/a'b\";$(touch${IFS}/tmp/pwned)&x=1";
  FXWString text = FXWString(u"<link url=") + FXWString::fromUtf8(hostile) +
                   FXWString(u">web</link>          <link url=file:///etc/passwd>file</link>");
  ViewWindow w(app(), "Links", text, 400);
  FXint webX = 0, fileX = 0, y = 0;
  std::string opened;
  bool fileOpened = true;
  driveWhileLooping([&] {
    const unsigned long id = waitForWindow("Links");
    ASSERT_NE(id, 0u);
    settle();
    onGui([&] {
      const auto& runs = w.view->markup().runs();
      FXint rx = 0, ry = 0;
      w.view->translateCoordinatesTo(rx, ry, app()->getRootWindow(), 0, 0);
      webX = rx + runs.front().x + 3;
      fileX = rx + runs.back().x + 3;
      y = ry + FXKTextView::kMargin + app()->getNormalFont()->getFontHeight() / 2;
    });
    xdotool("mousemove --sync " + std::to_string(fileX) + " " + std::to_string(y) + " click 1");
    // Once the click is handled, a handler it started has its record written
    // or still runs, a child of this process.
    stvtest::caught_up(id);
    fileOpened = handlerRuns() || ::access(record.c_str(), F_OK) == 0;
    xdotool("mousemove --sync " + std::to_string(webX) + " " + std::to_string(y) + " click 1");
    waitUntil([&] { return ::access(record.c_str(), F_OK) == 0; });
    std::ifstream in(record);
    std::stringstream all;
    all << in.rdbuf();
    opened = all.str();
  });
  EXPECT_FALSE(fileOpened);
  EXPECT_EQ(opened, std::string("1\n") + hostile + "\n");
  EXPECT_NE(::access("/tmp/pwned", F_OK), 0);
}

}  // namespace

