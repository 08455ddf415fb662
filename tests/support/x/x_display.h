// Windows under test: one private Xvfb per test process, screenshots,
// window-manager requests, and waits for what a program shows (its answer
// to a ping, a window that holds still). A wait goes on while the programs
// the test runs work, starved or not, and gives up when they stand still or
// after a bound for a machine five times oversubscribed (program_work.h);
// what ended it is in its message.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_work.h"

namespace stvtest {

// Starts an Xvfb for this process on a free display (Xvfb -displayfd, so
// parallel runs never collide), sets DISPLAY and stops the server at exit.
// Later calls answer the same display (":N"). Throws FixtureError when Xvfb
// is missing or does not start.
const std::string& start_x_display();

// The colour depth of the display start_x_display will start (default 24);
// only before the first start.
void set_x_display_depth(int bits);

// Saves the whole screen, or one window (an X window id), as a PNG with xwd
// and convert. Throws FixtureError when either fails.
void screenshot(const std::string& png, unsigned long window = 0);

// Asks a top-level window to close as a window manager would: a
// WM_DELETE_WINDOW client message (xdotool windowclose destroys the window
// instead of asking).
void send_wm_delete(unsigned long window);

// Runs xdotool with these arguments on the test display; true on success.
bool xdotool(const std::string& arguments);

// Moves the pointer to the screen point (x, y) and returns once the server
// has it there. xdotool's --sync waits for the pointer to leave where it was,
// so asked to move to where the pointer already is, it waits until it gives
// up (15 s); this asks nothing then.
void move_pointer(int x, int y);

// The first visible window whose name matches `title` (a regular expression,
// as xdotool takes it), waited for while the programs work
// (wait_while_working); 0 if none came.
unsigned long wait_for_window(const std::string& title);

// Waits while the programs work until `window` is no longer visible
// (unmapped or destroyed); whether it went. A case that waits for a second
// window of a title waits for the first to go, so that it never takes the
// old one.
bool wait_for_window_gone(unsigned long window);

// Gives `window` the keyboard focus and types `keys` (xdotool key names).
void press_keys(unsigned long window, const std::string& keys);

// The RGB colour of one screen pixel (0xRRGGBB).
unsigned long pixel_at(int x, int y);

// The RGB colours of a screen rectangle, row by row, read at once.
std::vector<unsigned long> screen_pixels(int x, int y, int width, int height);

// The process that made `window` (the X server knows it from the
// connection); 0 when it cannot tell. Waits watch its work (see
// program_work.h).
pid_t window_owner(unsigned long window);

// Whether the program that owns the top-level `window` answers a window
// manager's ping (_NET_WM_PING): it does so in turn with the events the
// server gave it before (a click, a key, a repaint request), so an answer
// means it has handled them. Waits while that program works (see
// program_work.h; the ping goes again every second), until `end` at the
// latest; `busy` when the answer took
// long (the program was reading disks, say, or held up by the host), a sign
// of work rather than of a hang, which a wait for what it will show does
// not count against its bound. `failure` says why none came: the window
// went, the program stood still, or it kept working to `end`.
struct Answer {
  bool came = false;
  bool busy = false;
  std::string failure;
};
Answer ping(unsigned long window,
            std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + kWorkBound);

// The same as an assertion: success once the program has handled every
// event the server gave it before this call; the failure says why not.
::testing::AssertionResult caught_up(unsigned long window);

// The screen rectangle (x, y, width, height) once it holds still: read
// until two reads agree that lie at least 150 ms apart, with the program
// that owns `window` caught up between them (a program that has handled
// its events paints what they asked for when it next idles). Empty, with
// the reason in `why`, when the program did not answer (see ping), or the
// rectangle still changed after `bound` in which the program answered at
// once and did nothing else (a slow answer, or work of its other threads or
// of the programs it started, starts the bound again; kWorkBound at most).
std::vector<unsigned long> settled_pixels(unsigned long window, int x, int y, int width, int height,
                                          std::chrono::milliseconds bound = std::chrono::seconds(20),
                                          std::string* why = nullptr);

// The same for the whole of the top-level `window`: whether it came to
// hold still, and if not, why.
::testing::AssertionResult settle(unsigned long window, std::chrono::milliseconds bound = std::chrono::seconds(20));

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
};
// Where `window` lies on the screen; all 0 when it does not exist.
WindowBox window_box(unsigned long window);

// The screen's root window.
unsigned long root_window();

// The top-level windows the server shows (mapped and viewable).
std::set<unsigned long> shown_windows();

// Waits while the programs work until a top-level window shows that is not
// in `before` (a popup menu, say); its id, or 0 if none came.
unsigned long wait_for_new_window(const std::set<unsigned long>& before);

// The children of `window` that show (viewable), bottom of the stack first
// (for windows never restacked, the order they were made in), with their
// places in `window`.
struct ChildWindow {
  unsigned long id = 0;
  WindowBox box;
};
std::vector<ChildWindow> shown_children(unsigned long window);

// Clicks `button` at (x, y) of `window` (its own coordinates).
void click_in(unsigned long window, int x, int y, int button = 1);

// A screenshot of `window` (the screen when 0) named after the running case
// and `what`, in the build tree's screenshots folder; its path, or why none
// could be taken. For the message of a failing case.
std::string shoot_for_failure(const std::string& what, unsigned long window = 0);

}  // namespace stvtest
