// program_driver.cpp --- starting stvmark, finding its windows, clicking and typing
#include "tests/app/support/program_driver.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"

// Runs stvmark as a child process and works it from outside, through xdotool, screen pixels and
// the stvtest wizard helpers. A case makes a Program, finds a Window by its title, then clicks,
// types and reads pixels at offsets from that window. A Window holds the place it had when it was
// found, so one that has moved must be found again. What the program does is seen only through its
// windows and its exit status, so the steps wait for a visible change before the next one.
extern char** environ;

namespace apptest {

namespace {

// Every visible window with a name that is not empty: the pattern "." matches any one character.
std::set<unsigned long> visibleWindows() {
  std::set<unsigned long> ids;
  std::istringstream out(xdotoolOut("search --onlyvisible --name ."));
  for (unsigned long id; out >> id;) ids.insert(id);
  return ids;
}

}  // namespace

// The windows are listed before the spawn, so that the destructor can tell this program's windows
// from those already there.
Program::Program(const std::vector<std::string>& env, std::vector<std::string> arguments)
    : shownBefore_(visibleWindows()) {
  // The first of two equal names wins: the test's own settings replace
  // what this process has, and the fixtures' disks are not the program's.
  std::vector<std::string> strings(env.begin(), env.end());
  strings.emplace_back("STAVEMARK_DISKS=");
  strings.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  auto named = [&strings](const std::string& entry) {
    // The '=' stays in the name, so that HOME= does not match HOMEDIR=. An entry without '=' gives
    // npos + 1 = 0, an empty name that equals any start, and is left out.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& s : strings)
      if (s.compare(0, name.size(), name) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!named(*e)) strings.emplace_back(*e);
  // The pointers are taken only after the last string was added: growing the vector moves the
  // strings and would leave them dangling.
  std::vector<char*> envp;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = STVMARK_PROGRAM;
  std::vector<char*> argv{program.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn reports a failure by its result and not through pid, so pid_ is set from pid only
  // on 0; otherwise it stays -1 and started() is false.
  pid_ = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

Program::~Program() {
  if (pid_ <= 0) return;
  // An ended program was already reaped by running(); its number may belong to another process by
  // now, so it must not be killed again.
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The server drops an ended program's windows once it notices the end.
  waitFor([&] {
    for (unsigned long id : visibleWindows())
      if (shownBefore_.count(id) == 0) return false;
    return true;
  });
}

bool Program::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // waitpid hands over an ended child just once. WNOHANG gives 0 while the program runs, and
  // exited_ prevents a second call after the end.
  if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    // A signal is told as a shell does: SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return !exited_;
}

// The last call of running() has stored the status. A program that never started counts as ended
// at once and gives the initial -1.
int Program::waitExit() { return waitFor([&] { return !running(); }) ? status_ : -1; }

// The text passes through a shell, so a title pattern in single quotes stays one argument; the
// pattern itself must not hold a single quote.
std::string xdotoolOut(const std::string& arguments) {
  stvtest::RunResult r = stvtest::run({"/bin/sh", "-c", "xdotool " + arguments});
  return r.out;
}

bool waitFor(const std::function<bool()>& done, int stepMs) {
  return stvtest::wait_while_working(done, nullptr, std::chrono::milliseconds(stepMs));
}

// The visible window whose title matches, waiting for it; id 0 when none came.
Window findWindow(const std::string& title, bool wait) {
  Window w;
  auto found = [&] {
    const std::string out = xdotoolOut("search --onlyvisible --name '" + title + "'");
    if (out.empty()) return false;
    // With several matches the output has one id on each line; stoul stops at the first line's
    // end, so the first id is taken.
    w.id = std::stoul(out);
    const std::string geometry = xdotoolOut("getwindowgeometry --shell " + std::to_string(w.id));
    std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &w.x);
    std::sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &w.y);
    return true;
  };
  if (wait) {
    waitFor(found);
  } else {
    found();
  }
  return w;
}

bool windowGone(const std::string& title) {
  return waitFor([&] { return xdotoolOut("search --onlyvisible --name '" + title + "'").empty(); });
}

void click(const Window& w, int dx, int dy) {
  stvtest::move_pointer(w.x + dx, w.y + dy);
  stvtest::xdotool("click 1");
}

int diskMapTop(const Window& w) {
  // The bars are full yellow or green, which no text or frame of the page uses.
  constexpr int kLeft = 70, kTop = 70, kWidth = 510, kHeight = 330;
  const std::vector<unsigned long> pixels = stvtest::screen_pixels(w.x + kLeft, w.y + kTop, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned long p = pixels[static_cast<size_t>(y) * kWidth + x];
      // The second byte is green and the lowest blue. Yellow 0xFFFF00 and green 0x00FF00 both
      // pass, white 0xFFFFFF fails by its blue. Rows are searched from the top, so the first hit
      // is the top edge.
      if (((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 60) return kTop + y;
    }
  }
  return -1;
}

void clickDiskRow(const Window& w, int x, int dy) { click(w, x, diskMapTop(w) + dy); }

int whiteArea(const Window& w, int x, int n) {
  // Taller than a line of text's gaps, lower than any field.
  constexpr int kMinRows = 5, kBottom = 400;
  const std::vector<unsigned long> column = stvtest::screen_pixels(w.x + x, w.y, 1, kBottom);
  auto white = [&](int y) { return (column[static_cast<size_t>(y)] & 0xFFFFFF) == 0xFFFFFF; };
  // The header ends where its white left margin does; its texts may cross
  // column x, with white rows below them.
  const std::vector<unsigned long> margin = stvtest::screen_pixels(w.x + 2, w.y, 1, kBottom);
  // Two steps: past the header, then past the white rows still under its texts, which would
  // otherwise count as control 0.
  int y = 0;
  while (y < kBottom && (margin[static_cast<size_t>(y)] & 0xFFFFFF) == 0xFFFFFF) ++y;
  while (y < kBottom && white(y)) ++y;
  while (y < kBottom) {
    if (!white(y)) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < kBottom && white(y)) ++y;
    // n goes down only for a run that is tall enough. With n = 1 the first such run makes it 0 and
    // the second is returned.
    if (y - top >= kMinRows && n-- == 0) return top;
  }
  return -1;
}

void clickWhiteArea(const Window& w, int x, int dy, int n) { click(w, x, whiteArea(w, x, n) + dy); }

void keys(const Window& w, const std::string& keys) {
  // The keys go to the window that has the focus, so the focus must have arrived before they are
  // sent.
  stvtest::xdotool("windowfocus --sync " + std::to_string(w.id));
  stvtest::xdotool("key --clearmodifiers " + keys);
}

Window answerUntilFinished(const std::string& question, const std::string& finish, const std::string& answer,
                           int& asked, const std::string& shotName) {
  Window done;
  // The bound of 40 ends the loop when the program asks the same question without end.
  for (int round = 0; round < 40 && done.id == 0; ++round) {
    Window box;
    waitFor([&] {
      box = findWindow(question, false);
      // The final window is looked for only when no question shows, so an open question is
      // answered first.
      if (box.id == 0) done = findWindow(finish, false);
      return box.id != 0 || done.id != 0;
    });
    if (box.id == 0) break;
    if (++asked == 1) shot(shotName, box);
    keys(box, answer);
    // The answered box must be gone before the next search, or it would be found and answered
    // twice.
    if (!stvtest::wait_for_window_gone(box.id)) break;
  }
  return done;
}

::testing::AssertionResult settle(const Window& w) { return stvtest::settle(w.id); }

bool turnPage(const Window& wizard, int x, const std::string& what) {
  return stvtest::turn_page(wizard.id, x, kButtonY, what);
}
bool nextPage(const Window& wizard, const std::string& what) { return turnPage(wizard, kNextX, what); }
bool previousPage(const Window& wizard, const std::string& what) { return turnPage(wizard, kBackX, what); }

bool pageTurnsAfter(const Window& wizard, const std::function<void()>& act, const std::string& what) {
  return stvtest::page_turns_after(wizard.id, act, what);
}

bool pressButton(const Window& wizard, int x, const std::string& what) {
  return stvtest::press(wizard.id, x, kButtonY, what);
}

std::vector<unsigned long> nextFace(const Window& wizard) {
  stvtest::move_pointer(0, 0);  // no hover ring
  // A field of 60 x 16 pixels around the button's middle.
  return stvtest::settled_pixels(wizard.id, wizard.x + kNextX - 30, wizard.y + kButtonY - 8, 60, 16);
}

bool nextStays(const Window& wizard) { return stvtest::page_stays_after_click(wizard.id, kNextX, kButtonY); }

std::string shot(const std::string& name, const Window& w) {
  const char* binary = std::getenv("STV_BINARY_DIR");
  const std::string path = std::string(binary != nullptr ? binary : ".") + "/screenshots/stvmark-" + name + ".png";
  stvtest::run({"/bin/mkdir", "-p", std::string(binary != nullptr ? binary : ".") + "/screenshots"});
  stvtest::screenshot(path, w.id);
  return path;
}

}  // namespace apptest
