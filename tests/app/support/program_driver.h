// program_driver.h --- stvmark as a process of its own, driven with xdotool as a user would
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/x/wizard_window.h"

namespace apptest {

constexpr char kTitle[] = "^Korvane.*Stavemark$";

// Places in the 600 x 440 wizard: its buttons' middles.
constexpr int kBackX = stvtest::kWizardBackX, kNextX = stvtest::kWizardNextX, kButtonY = stvtest::kWizardButtonY,
              kCancelX = stvtest::kWizardCancelX;

// Asks `done` every `stepMs` (every half second at least after the first
// second) until it answers true, while the programs work (see
// stvtest::wait_while_working); its last answer.
bool waitFor(const std::function<bool()>& done, int stepMs = 100);

struct Window {
  unsigned long id = 0;
  int x = 0, y = 0;
};

// stvmark started with this process's environment, no listed disks, and
// `env` added; killed at scope end when it is still running, and gone from
// the screen then: a program the case starts next never finds its windows.
class Program {
 public:
  explicit Program(const std::vector<std::string>& env, std::vector<std::string> arguments = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  bool started() const { return pid_ > 0; }
  // The exit status, or -1 when the program did not end (it stood still,
  // or kept working past the bound of waitFor).
  int waitExit();
  // False once the program has ended (its status kept for waitExit).
  bool running();

 private:
  int pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::set<unsigned long> shownBefore_;  // the visible windows when it started
};

std::string xdotoolOut(const std::string& arguments);
// The visible window whose title matches, waiting for it; id 0 when none came.
Window findWindow(const std::string& title, bool wait = true);
bool windowGone(const std::string& title);
void click(const Window& w, int dx, int dy);
void keys(const Window& w, const std::string& keys);
// The top of the first disk row's bars on a page with a disk map, as the
// window shows it (the texts above the map wrap to as many lines as they
// need); -1 when no map shows.
int diskMapTop(const Window& w);
// The top of the n-th (from 0) white control (a field or a list's items)
// in column x of the window below its header; -1 when there are fewer.
int whiteArea(const Window& w, int x, int n = 0);
// Clicks the n-th white control of column x, dy below its top.
void clickWhiteArea(const Window& w, int x, int dy, int n = 0);
// Clicks the first disk row of the map at x, dy below its bars' top.
void clickDiskRow(const Window& w, int x, int dy);
// A screenshot of the window into the build's screenshots folder; its path.
std::string shot(const std::string& name, const Window& w);

// After Proceed: answers each window titled as `question` matches with
// `answer` (keys), the first shot as `shotName`, until one titled as
// `finish` matches shows, or neither comes; that window (id 0 when none
// came). `asked` counts the answered ones.
Window answerUntilFinished(const std::string& question, const std::string& finish, const std::string& answer,
                           int& asked, const std::string& shotName);

// Whether the program has handled what it was given (clicks, keys) and its
// window `w` holds still: what it shows next can be read and acted on; if
// not, why (see stvtest::settle).
::testing::AssertionResult settle(const Window& w);

// The wizard's button at x once it is on, clicked, and the next page shown,
// laid out and still; false (the case has failed with a screenshot) when
// the button stayed off or no page came. `what` names the step.
bool turnPage(const Window& wizard, int x, const std::string& what);
bool nextPage(const Window& wizard, const std::string& what = "next");
bool previousPage(const Window& wizard, const std::string& what = "back");
// Does `act` (keys, clicks) and waits for the next page, as turnPage.
bool pageTurnsAfter(const Window& wizard, const std::function<void()>& act, const std::string& what);
// The button at x once it is on, clicked where no page follows (a question,
// a refusal, the work of Proceed, the end); false (the case has failed with
// a screenshot) when it stayed off.
bool pressButton(const Window& wizard, int x, const std::string& what);
// The face of the wizard's Next (frame and label) with the pointer away
// from it, once the window holds still.
std::vector<unsigned long> nextFace(const Window& wizard);
// Next clicked where the page must stay (Next is off, or the page refuses):
// whether the same page still shows, unchanged, once the program has
// handled the click.
bool nextStays(const Window& wizard);

}  // namespace apptest
