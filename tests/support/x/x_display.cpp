// x_display.cpp --- a private Xvfb per test process, screenshots, WM_DELETE_WINDOW, pings and still pixels
#include "tests/support/x/x_display.h"

// Before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/program_work.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/client_pid.h"

// Handed to posix_spawn, so that Xvfb runs with this process's environment.
extern char** environ;

namespace stvtest {

namespace {

// The process id of Xvfb, 0 while none runs. stop_server tests for it, since kill() with 0 would
// signal the whole process group of the test.
pid_t server = 0;
// Empty until Xvfb has reported its number; start_x_display takes anything else as a server
// already running.
std::string display;
int depth = 24;

// Ends Xvfb and reaps it. Setting the id back to 0 makes a second call do nothing: after a failed
// start it runs at once and again at exit.
void stop_server() {
  if (server > 0) {
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    server = 0;
  }
}

// Starts the server on first use. The caller owns the connection and closes it.
Display* open_display() {
  Display* d = XOpenDisplay(start_x_display().c_str());
  if (d == nullptr) throw FixtureError("cannot open test display " + display);
  return d;
}

// A request about a window that has just gone fails with BadWindow, which
// Xlib's own handler answers by ending the process. Errors on a connection
// a caller here marked are noted instead; any other goes on to the handler
// that was there before (the toolkit's, in a process that runs one).
thread_local Display* tolerant = nullptr;
thread_local bool failed = false;
XErrorHandler previous_handler = nullptr;

int note_error(Display* d, XErrorEvent* error) {
  if (d == tolerant) {
    failed = true;
    return 0;
  }
  return previous_handler != nullptr ? previous_handler(d, error) : 0;
}

// A connection of this thread whose failed requests are noted, not fatal.
class TolerantDisplay {
 public:
  TolerantDisplay() : d_(open_display()) {
    // Installed once per process: a second XSetErrorHandler would hand back note_error itself as
    // the previous handler, which would then call itself without end.
    static const bool installed = [] {
      previous_handler = XSetErrorHandler(note_error);
      return true;
    }();
    (void)installed;
    // One mark per thread, so keep one such object alive at a time: a second would take the mark
    // over, and its end would leave the first without any.
    tolerant = d_;
    failed = false;
  }
  ~TolerantDisplay() {
    // Closed before the mark is cleared, because closing can still bring in errors of earlier
    // requests, which note_error must find marked.
    XCloseDisplay(d_);
    tolerant = nullptr;
  }
  TolerantDisplay(const TolerantDisplay&) = delete;
  TolerantDisplay& operator=(const TolerantDisplay&) = delete;
  Display* get() const { return d_; }
  // Whether a request since the last call failed (asks the server first).
  bool failedSince() const {
    // Requests are sent without waiting, so their errors come later. The round trip brings in
    // those of the requests made so far before the flag is read and cleared.
    XSync(d_, False);
    return std::exchange(failed, false);
  }

 private:
  Display* d_;
};

}  // namespace

// Lets Xvfb choose a free display number and write it, ended by a newline, to the pipe named by
// -displayfd. The display is kept only once that number is read, so a call after a failed start
// tries again.
const std::string& start_x_display() {
  if (!display.empty()) return display;
  std::string xvfb = find_tool("Xvfb");
  int fds[2];
  if (::pipe(fds) != 0) throw FixtureError("pipe for Xvfb failed");
  std::string fdText = std::to_string(fds[1]);
  const std::string screen = "1024x768x" + std::to_string(depth);
  // With -noreset the server keeps its state when the last client leaves; the functions here open
  // and close a connection per call, so that happens often.
  std::vector<std::string> args = {xvfb, "-displayfd", fdText, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  // These pointers lead into the strings of args, which must not change or go before the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child drops the reading end only. The writing end stays open in it under the number passed
  // as fdText.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&server, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw FixtureError("cannot start Xvfb");
  }
  std::atexit(stop_server);
  not_under_test(server);
  // Read byte by byte up to the newline, waiting up to 20 seconds for each. This process has
  // closed its writing end, so an Xvfb that dies early gives end of file and an empty number at
  // once.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    stop_server();
    throw FixtureError("Xvfb did not report a display");
  }
  // A reported 99 becomes ":99". Programs started from here on find the server through DISPLAY.
  display = ":" + number;
  ::setenv("DISPLAY", display.c_str(), 1);
  return display;
}

// Counts only before the first start_x_display, which builds the screen argument from it; a
// running server keeps its depth.
void set_x_display_depth(int bits) { depth = bits; }

// Takes the picture in two steps, an xwd dump beside the target and its conversion; window 0 means
// the whole screen.
void screenshot(const std::string& png, unsigned long window) {
  start_x_display();
  std::string xwdFile = png + ".xwd";
  std::vector<std::string> grab = {"xwd", "-silent", "-out", xwdFile};
  if (window == 0) {
    grab.push_back("-root");
  } else {
    grab.push_back("-id");
    grab.push_back(std::to_string(window));
  }
  run_checked(grab);
  run_checked({"convert", "xwd:" + xwdFile, png});
  ::unlink(xwdFile.c_str());
}

// Sends what a window manager sends when the user closes a window. The window must still exist:
// this connection is not marked tolerant, so a BadWindow goes to the ordinary handler.
void send_wm_delete(unsigned long window) {
  Display* d = open_display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
  XCloseDisplay(d);
}

// Splits the arguments at white space and knows no quotes, so an argument cannot hold a space.
bool xdotool(const std::string& arguments) {
  start_x_display();
  std::vector<std::string> argv = {"xdotool"};
  std::istringstream words(arguments);
  for (std::string w; words >> w;) argv.push_back(w);
  return run(argv).ok();
}

// Asks the server where the pointer is first, so that one already in place costs no run of
// xdotool.
void move_pointer(int x, int y) {
  Display* d = open_display();
  ::Window root = 0, child = 0;
  int atX = -1, atY = -1, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &atX, &atY, &winX, &winY, &mask);
  XCloseDisplay(d);
  if (atX == x && atY == y) return;
  xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

unsigned long wait_for_window(const std::string& title) {
  unsigned long id = 0;
  wait_while_working([&] {
    const RunResult r = run({"xdotool", "search", "--onlyvisible", "--name", title});
    // xdotool prints one id a line and stoul stops at the first line's end, so of several matches
    // the first is taken.
    if (r.ok() && !r.out.empty()) id = std::stoul(r.out);
    return id != 0;
  });
  return id;
}

// Gone means no longer viewable: an unmapped window counts, and so does one xwininfo cannot find,
// as its output then lacks the word.
bool wait_for_window_gone(unsigned long window) {
  return wait_while_working(
      [&] { return run({"xwininfo", "-id", std::to_string(window)}).out.find("IsViewable") == std::string::npos; });
}

// The keys go to whatever has the focus, since the second command names no window; hence the focus
// is set, and waited for, first.
void press_keys(unsigned long window, const std::string& keys) {
  xdotool("windowfocus --sync " + std::to_string(window));
  xdotool("key --clearmodifiers " + keys);
}

// The colour as 0xRRGGBB; 0 also stands for an image that could not be read, the same as black.
// The point must lie on the screen, or the request fails with an X error.
unsigned long pixel_at(int x, int y) {
  Display* d = open_display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long value = image != nullptr ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
  if (image != nullptr) XDestroyImage(image);
  XCloseDisplay(d);
  return value;
}

// Row by row from the top left: in a picture 48 wide, column 2 of row 1 is at index 50. Empty for
// a size of zero or less or an unreadable image. The rectangle must lie wholly on the screen.
std::vector<unsigned long> screen_pixels(int x, int y, int width, int height) {
  std::vector<unsigned long> out;
  if (width <= 0 || height <= 0) return out;
  Display* d = open_display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) out.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

// Sends _NET_WM_PING as a window manager would and waits for the program to send it back to the
// root window. It handles its events in order, so an answer means it has got through what was
// queued before the ping.
Answer ping(unsigned long window, std::chrono::steady_clock::time_point end) {
  // Longer than a program that has its events to hand takes to answer.
  constexpr std::chrono::seconds kBusy{2};
  // Each call gets a stamp of its own, across threads too, so that a late answer to another ping
  // is not taken for this one's.
  static std::atomic<long> stamps{1};
  const auto asked = std::chrono::steady_clock::now();
  TolerantDisplay connection;
  Display* d = connection.get();
  const ::Window root = DefaultRootWindow(d);
  // The answer goes to the root window, for a window manager to see.
  XSelectInput(d, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  const long stamp = stamps++;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(d, window, False, NoEventMask, &event);
  Answer answer;
  // Also makes sure the ping has reached the server before the wait starts; a window already gone
  // shows here as BadWindow.
  if (connection.failedSince()) {
    answer.failure = "its window is gone";
    return answer;
  }
  // While no answer comes, the program works (starved on a loaded machine,
  // or busy) or stands still (hung). The ping goes again every second: the
  // toolkit may have read it into its queue while it idled (a request of an
  // update handler reads what has come) and then waits on the connection,
  // where nothing more comes, as a window manager would ping again.
  constexpr std::chrono::seconds kAgain{1};
  Patience patience(kStandstillBound, end, client_pid(d, window));
  auto sent = std::chrono::steady_clock::now();
  for (;;) {
    // Empty Xlib's queue before polling: an event already read into it no longer makes the
    // connection readable, and poll would sleep with the answer at hand.
    while (XPending(d) > 0) {
      XEvent got;
      XNextEvent(d, &got);
      if (got.type == ClientMessage && got.xclient.message_type == protocols &&
          static_cast<Atom>(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == stamp) {
        answer.came = true;
        // Measured from the start of the call, not from the last repeat: an answer after 2.5
        // seconds counts as busy, one after 1.5 does not.
        answer.busy = std::chrono::steady_clock::now() - asked > kBusy;
        return answer;
      }
      // The root window reports only its direct children, so this notices the end of top-level
      // windows; for others the wait ends through patience.
      if (got.type == DestroyNotify && got.xdestroywindow.window == window) {
        answer.failure = "its window went";
        return answer;
      }
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    // Anything that arrives is read at once; after half a second of silence the program's state is
    // looked at.
    if (::poll(&p, 1, 500) > 0) continue;
    if (!patience.goes_on()) {
      answer.failure = "the program did not answer: it " + patience.why();
      return answer;
    }
    if (std::chrono::steady_clock::now() - sent >= kAgain) {
      XSendEvent(d, window, False, NoEventMask, &event);
      XFlush(d);
      sent = std::chrono::steady_clock::now();
    }
  }
}

pid_t window_owner(unsigned long window) {
  TolerantDisplay connection;
  const pid_t pid = client_pid(connection.get(), window);
  // The sync catches an error of the request that client_pid made, for a window gone or a server
  // without it, and turns it into 0.
  return connection.failedSince() ? 0 : pid;
}

::testing::AssertionResult caught_up(unsigned long window) {
  const Answer answer = ping(window);
  if (answer.came) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not caught up: " << answer.failure;
}

// Reads the rectangle until two readings in a row are equal, each taken after an answered ping: of
// the readings A, B, B the third is returned. An empty result means failure, with the reason in
// why if given.
std::vector<unsigned long> settled_pixels(unsigned long window, int x, int y, int width, int height,
                                          std::chrono::milliseconds bound, std::string* why) {
  // The bound runs while the program answers at once and does nothing
  // else: busy, it is still drawing.
  Patience patience(bound, std::chrono::steady_clock::now() + kWorkBound, window_owner(window));
  std::vector<unsigned long> last;
  for (;;) {
    const Answer answer = ping(window, patience.end());
    if (!answer.came) {
      if (why != nullptr) *why = answer.failure;
      return {};
    }
    if (answer.busy) patience.worked();
    std::vector<unsigned long> now = screen_pixels(x, y, width, height);
    // An empty reading never counts as still, so an unreadable screen is not mistaken for a
    // settled one.
    if (!last.empty() && now == last) return now;
    const auto read = std::chrono::steady_clock::now();
    if (!patience.goes_on(true)) {
      if (why != nullptr) *why = "it kept changing; the program " + patience.why();
      return {};
    }
    last = std::move(now);
    // Counted from the last reading, so that the time spent since is part of the 150 milliseconds
    // and not added to them.
    std::this_thread::sleep_until(read + std::chrono::milliseconds(150));
  }
}

::testing::AssertionResult settle(unsigned long window, std::chrono::milliseconds bound) {
  // Read once, before the wait: what must hold still is this part of the screen, with whatever
  // lies over the window.
  const WindowBox box = window_box(window);
  if (box.width == 0) return ::testing::AssertionFailure() << "the window is not there to settle";
  std::string why;
  if (settled_pixels(window, box.x, box.y, box.width, box.height, bound, &why).empty())
    return ::testing::AssertionFailure() << "the window did not settle: " << why;
  return ::testing::AssertionSuccess();
}

unsigned long root_window() {
  Display* d = open_display();
  const unsigned long root = DefaultRootWindow(d);
  XCloseDisplay(d);
  return root;
}

// The place comes from translating the window's own (0, 0) to the root, since the attributes give
// it relative to the parent. A width of 0 tells callers that the window is not there.
WindowBox window_box(unsigned long window) {
  TolerantDisplay connection;
  Display* d = connection.get();
  XWindowAttributes attributes{};
  ::Window child = 0;
  WindowBox box;
  if (XGetWindowAttributes(d, window, &attributes) != 0 &&
      XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &box.x, &box.y, &child) != 0 &&
      !connection.failedSince()) {
    box.width = attributes.width;
    box.height = attributes.height;
  } else {
    // The translation may have filled in x and y before an error was noted, so the whole box is
    // reset.
    box = WindowBox{};
  }
  return box;
}

// The viewable children, with places relative to the window and not to the screen. A child that
// goes between the tree query and its own is left out; a window that is gone gives an empty list.
std::vector<ChildWindow> shown_children(unsigned long window) {
  TolerantDisplay connection;
  Display* d = connection.get();
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<ChildWindow> shown;
  if (XQueryTree(d, window, &root, &parent, &children, &count) == 0) return shown;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable)
      shown.push_back({children[i], {a.x, a.y, a.width, a.height}});
  }
  if (children != nullptr) XFree(children);
  connection.failedSince();
  return shown;
}

std::set<unsigned long> shown_windows() {
  std::set<unsigned long> shown;
  for (const ChildWindow& w : shown_children(root_window())) shown.insert(w.id);
  return shown;
}

// Take the set before the act that opens the window. Of several new ones the highest id wins, as
// the set is walked in rising order: with 5 known and 5, 9 and 12 shown, the answer is 12. It is 0
// when none came.
unsigned long wait_for_new_window(const std::set<unsigned long>& before) {
  unsigned long found = 0;
  wait_while_working([&] {
    for (unsigned long w : shown_windows())
      if (before.count(w) == 0) found = w;
    return found != 0;
  });
  return found;
}

// The point is relative to the window: with its corner at (100, 50), a click at (475, 424) lands
// at (575, 474) of the screen. The window must still be there, as a missing one counts as lying at
// (0, 0).
void click_in(unsigned long window, int x, int y, int button) {
  const WindowBox box = window_box(window);
  move_pointer(box.x + x, box.y + y);
  xdotool("click " + std::to_string(button));
}

std::string shoot_for_failure(const std::string& what, unsigned long window) {
  const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = running != nullptr ? std::string(running->test_suite_name()) + "." + running->name() : "case";
  name += "-" + what;
  // Names of parameterized tests hold slashes, which would read as folders: "Pages/Wizard.Next/0"
  // with "no page" becomes "Pages_Wizard.Next_0-no_page".
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  const char* binary = std::getenv("STV_BINARY_DIR");
  const std::string folder = std::string(binary != nullptr ? binary : "/tmp") + "/screenshots";
  ::mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/" + name + ".png";
  // This runs while a failure's message is being built, so a failed screenshot becomes part of the
  // text and does not replace the failure with an exception.
  try {
    screenshot(path, window);
  } catch (const std::exception& e) {
    return std::string("no screenshot: ") + e.what();
  }
  return "screenshot " + path;
}

}  // namespace stvtest
