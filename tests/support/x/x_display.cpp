// x_display.cpp --- a private Xvfb per test process, screenshots, WM_DELETE_WINDOW
#include "tests/support/x/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/wait.h"

extern char** environ;

namespace stvtest {

namespace {

pid_t server = 0;
std::string display;
int depth = 24;

void stop_server() {
  if (server > 0) {
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    server = 0;
  }
}

Display* open_display() {
  Display* d = XOpenDisplay(start_x_display().c_str());
  if (d == nullptr) throw FixtureError("cannot open test display " + display);
  return d;
}

}  // namespace

const std::string& start_x_display() {
  if (!display.empty()) return display;
  std::string xvfb = find_tool("Xvfb");
  int fds[2];
  if (::pipe(fds) != 0) throw FixtureError("pipe for Xvfb failed");
  std::string fdText = std::to_string(fds[1]);
  const std::string screen = "1024x768x" + std::to_string(depth);
  std::vector<std::string> args = {xvfb, "-displayfd", fdText, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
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
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    stop_server();
    throw FixtureError("Xvfb did not report a display");
  }
  display = ":" + number;
  ::setenv("DISPLAY", display.c_str(), 1);
  return display;
}

void set_x_display_depth(int bits) { depth = bits; }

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

bool xdotool(const std::string& arguments) {
  start_x_display();
  std::vector<std::string> argv = {"xdotool"};
  std::istringstream words(arguments);
  for (std::string w; words >> w;) argv.push_back(w);
  return run(argv).ok();
}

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

unsigned long wait_for_window(const std::string& title, int tenths) {
  unsigned long id = 0;
  wait_until(
      [&] {
        const RunResult r = run({"xdotool", "search", "--onlyvisible", "--name", title});
        if (r.ok() && !r.out.empty()) id = std::stoul(r.out);
        return id != 0;
      },
      std::chrono::milliseconds(100 * tenths));
  return id;
}

bool wait_for_window_gone(unsigned long window, int tenths) {
  return wait_until(
      [&] { return run({"xwininfo", "-id", std::to_string(window)}).out.find("IsViewable") == std::string::npos; },
      std::chrono::milliseconds(100 * tenths));
}

void press_keys(unsigned long window, const std::string& keys) {
  xdotool("windowfocus --sync " + std::to_string(window));
  xdotool("key --clearmodifiers " + keys);
}

unsigned long pixel_at(int x, int y) {
  Display* d = open_display();
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long value = image != nullptr ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
  if (image != nullptr) XDestroyImage(image);
  XCloseDisplay(d);
  return value;
}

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

}  // namespace stvtest
