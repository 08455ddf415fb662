// Windows under test: one private Xvfb per test process, screenshots,
// window-manager requests, and waits for what a program shows (its answer
// to a ping, a window that holds still).
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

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
// as xdotool takes it), waiting up to `tenths` tenths of a second; 0 if none.
unsigned long wait_for_window(const std::string& title, int tenths = 600);

// Waits up to `tenths` tenths of a second until `window` is no longer
// visible (unmapped or destroyed); whether it went. A case that waits for a
// second window of a title waits for the first to go, so that it never
// takes the old one.
bool wait_for_window_gone(unsigned long window, int tenths = 600);

// Gives `window` the keyboard focus and types `keys` (xdotool key names).
void press_keys(unsigned long window, const std::string& keys);

// The RGB colour of one screen pixel (0xRRGGBB).
unsigned long pixel_at(int x, int y);

// The RGB colours of a screen rectangle, row by row, read at once.
std::vector<unsigned long> screen_pixels(int x, int y, int width, int height);

// Waits until the program that owns the top-level `window` has handled
// every event the server gave it before this call (a click, a key, a
// repaint request): it answers a window manager's ping (_NET_WM_PING) in
// turn with them. False when no answer came within `bound`, or the window
// went.
bool caught_up(unsigned long window, std::chrono::milliseconds bound = std::chrono::seconds(60));

// The same, and whether the answer took long: the program was busy (reading
// disks, say, or held up by the host), a sign of work rather than of a
// hang. A wait for what it will show does not count such a stretch against
// its bound.
struct Answer {
  bool came = false;
  bool busy = false;
};
Answer ping(unsigned long window, std::chrono::milliseconds bound = std::chrono::seconds(60));

// The screen rectangle (x, y, width, height) once it holds still: read
// until two reads agree that lie at least 150 ms apart, with the program
// that owns `window` caught up between them (a program that has handled
// its events paints what they asked for when it next idles). Empty when it
// still changed after `bound` (not counting the time the program was busy,
// see ping; three times `bound` at most), or the program did not answer.
std::vector<unsigned long> settled_pixels(unsigned long window, int x, int y, int width, int height,
                                          std::chrono::milliseconds bound = std::chrono::seconds(20));

// The same for the whole of the top-level `window`: whether it came to
// hold still.
bool settle(unsigned long window, std::chrono::milliseconds bound = std::chrono::seconds(20));

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
};
// Where `window` lies on the screen; all 0 when it does not exist.
WindowBox window_box(unsigned long window);

// The screen's root window.
unsigned long root_window();

// The top-level windows the server shows (mapped and viewable).
std::set<unsigned long> shown_windows();

// Waits until a top-level window shows that is not in `before` (a popup
// menu, say); its id, or 0 after `bound`.
unsigned long wait_for_new_window(const std::set<unsigned long>& before,
                                  std::chrono::milliseconds bound = std::chrono::seconds(60));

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
