// wizard_window.cpp --- the page a wizard shows and its buttons, read from the X server
#include "tests/support/x/wizard_window.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/program_work.h"
#include "tests/support/x/x_display.h"

namespace stvtest {

namespace {

using Clock = std::chrono::steady_clock;

// The child of `window` that covers most of it, or id 0.
ChildWindow largestChild(unsigned long window) {
  ChildWindow largest;
  for (const ChildWindow& c : shown_children(window))
    if (c.box.width * c.box.height > largest.box.width * largest.box.height) largest = c;
  return largest;
}

// The program's windows that show beside `wizard` and were not in `before`.
std::set<unsigned long> otherWindows(unsigned long wizard, const std::set<unsigned long>& before) {
  std::set<unsigned long> others;
  for (unsigned long w : shown_windows())
    if (w != wizard && before.count(w) == 0) others.insert(w);
  return others;
}

// The panel that shows the page, or id 0: the window holds the page
// switcher above the button strip, and the switcher shows one of its two
// panels, the exterior one (side picture and page) or the interior one
// (header and page).
ChildWindow pagePanel(unsigned long wizard) {
  const ChildWindow switcher = largestChild(wizard);
  if (switcher.id == 0) return {};
  const std::vector<ChildWindow> panels = shown_children(switcher.id);
  return panels.size() == 1 ? panels[0] : ChildWindow{};
}

// What the page panel shows, for a failure's message: its children's places.
std::string pageArea(unsigned long wizard) {
  const ChildWindow panel = pagePanel(wizard);
  if (panel.id == 0) return "no single page panel shows";
  std::ostringstream out;
  out << "the page panel (" << panel.box.width << "x" << panel.box.height << ") holds";
  for (const ChildWindow& c : shown_children(panel.id))
    out << " " << c.box.width << "x" << c.box.height << "+" << c.box.x << "+" << c.box.y;
  return out.str();
}

}  // namespace

unsigned long wizard_page(unsigned long wizard) {
  const ChildWindow panel = pagePanel(wizard);
  if (panel.id == 0) return 0;
  // The page's frame fills the panel to its bottom right corner (within the
  // panel's padding); the header and the side picture do not, and a frame
  // not yet laid out is a pixel at the panel's top left.
  constexpr int kPadding = 8;
  for (const ChildWindow& c : shown_children(panel.id)) {
    if (c.box.x + c.box.width >= panel.box.width - kPadding && c.box.y + c.box.height >= panel.box.height - kPadding &&
        c.box.width > 1 && c.box.height > 1)
      return c.id;
  }
  return 0;
}

namespace {

// How many pixels of the button's label are drawn in the text colour; -1
// when the window is not there to read.
int labelPixels(unsigned long wizard, int x, int y) {
  // The middle of the face, inside its frame, where the label is drawn.
  constexpr int kHalfWidth = 24, kHalfHeight = 6, kDarkest = 0x40;
  const WindowBox box = window_box(wizard);
  if (box.width == 0) return -1;
  int dark = 0;
  for (unsigned long p : screen_pixels(box.x + x - kHalfWidth, box.y + y - kHalfHeight, 2 * kHalfWidth, 2 * kHalfHeight)) {
    if (((p >> 16) & 0xFF) < kDarkest && ((p >> 8) & 0xFF) < kDarkest && (p & 0xFF) < kDarkest) ++dark;
  }
  return dark;
}

constexpr int kLabelPixels = 8;

}  // namespace

bool wizard_button_on(unsigned long wizard, int x, int y) { return labelPixels(wizard, x, y) >= kLabelPixels; }

bool wait_for_button(unsigned long wizard, int x, int y, const std::string& what, std::chrono::milliseconds bound) {
  // The bound runs while the program answers at once and does nothing else:
  // busy, it may not have got to the button yet.
  Patience patience(bound, Clock::now() + kWorkBound, window_owner(wizard));
  for (;;) {
    const Answer answer = ping(wizard, patience.end());
    if (!answer.came) {
      ADD_FAILURE() << what << ": no answer while the button at " << x << "," << y << " was waited for: "
                    << answer.failure << "; " << shoot_for_failure(what + "-no-answer");
      return false;
    }
    if (answer.busy) patience.worked();
    if (wizard_button_on(wizard, x, y)) return true;
    if (!patience.goes_on(true)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const int shown = labelPixels(wizard, x, y);
  ADD_FAILURE() << what << ": the button at " << x << "," << y << " stayed off; the program " << patience.why()
                << " ("
                << (shown < 0 ? std::string("the window is gone")
                              : std::to_string(shown) + " of its label's pixels drawn in the text colour")
                << "); " << shoot_for_failure(what + "-button-off");
  return false;
}

bool page_turns_after(unsigned long wizard, const std::function<void()>& act, const std::string& what) {
  // How long the program may show neither another page nor another window
  // once it has handled what was done: a page that turns does so at once,
  // or shows a window while it works.
  constexpr std::chrono::seconds kNothingBound{3};
  const unsigned long before = wizard_page(wizard);
  const std::set<unsigned long> shownBefore = shown_windows();
  act();
  // What the program shows: its page (0 between two pages) and its other
  // windows. While it works, this changes (the old page goes, a processing
  // window comes and goes), it is slow to answer, or its other threads and
  // the programs it started run; kPageTurnBound bounds each stretch without
  // any of these.
  std::pair<unsigned long, std::set<unsigned long>> shown{before, {}};
  Patience patience(kPageTurnBound, Clock::now() + kWorkBound, window_owner(wizard));
  Clock::time_point quietSince = Clock::now();
  for (;;) {
    const Answer answer = ping(wizard, patience.end());
    if (!answer.came) {
      ADD_FAILURE() << what << ": no answer while its page was to turn: " << answer.failure << "; "
                    << shoot_for_failure(what + "-no-answer");
      return false;
    }
    std::pair<unsigned long, std::set<unsigned long>> now{wizard_page(wizard), otherWindows(wizard, shownBefore)};
    if (now.first != 0 && now.first != before) break;
    if (now != shown || answer.busy) patience.worked();
    shown = std::move(now);
    const bool goesOn = patience.goes_on(true);
    const Clock::time_point at = Clock::now();
    // Between two pages, working, or with a window of its own: not quiet.
    if (shown.first == 0 || !shown.second.empty() || answer.busy || patience.ran()) quietSince = at;
    if (at - quietSince >= kNothingBound) {
      ADD_FAILURE() << what << ": the program handled it and turned no page; " << shoot_for_failure(what + "-no-page");
      return false;
    }
    if (!goesOn) {
      ADD_FAILURE() << what << ": no page; the program " << patience.why() << " ("
                    << (shown.first == 0 ? "the old page gone, no new one laid out" : "the old page still shows")
                    << ", " << shown.second.size() << " other window(s) of it; " << pageArea(wizard) << "); "
                    << shoot_for_failure(what + "-no-page");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const ::testing::AssertionResult settled = settle(wizard);
  if (!settled) {
    ADD_FAILURE() << what << ": the new page did not come to rest: " << settled.message() << "; "
                  << shoot_for_failure(what + "-unsettled");
    return false;
  }
  return true;
}

bool turn_page(unsigned long wizard, int x, int y, const std::string& what) {
  return wait_for_button(wizard, x, y, what) && page_turns_after(wizard, [&] { click_in(wizard, x, y); }, what);
}

bool press(unsigned long wizard, int x, int y, const std::string& what) {
  if (!wait_for_button(wizard, x, y, what)) return false;
  click_in(wizard, x, y);
  return true;
}

bool page_stays_after_click(unsigned long wizard, int x, int y) {
  // The header, where each page shows its title; the button may take the
  // focus, and its face show it.
  constexpr int kHeaderX = 4, kHeaderY = 4, kHeaderWidth = 420, kHeaderHeight = 64;
  const unsigned long before = wizard_page(wizard);
  const WindowBox box = window_box(wizard);
  auto header = [&] { return settled_pixels(wizard, box.x + kHeaderX, box.y + kHeaderY, kHeaderWidth, kHeaderHeight); };
  const std::vector<unsigned long> shown = header();
  click_in(wizard, x, y);
  const std::vector<unsigned long> after = header();
  return !after.empty() && after == shown && wizard_page(wizard) == before;
}

}  // namespace stvtest
