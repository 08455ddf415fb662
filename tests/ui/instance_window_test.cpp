// instance_window_test.cpp --- one running instance per user and display
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/run.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"

extern char** environ;

namespace {

using stvtest::WindowTest;

pid_t startProbe() {
  char path[] = INSTANCE_PROBE;
  char* argv[] = {path, nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, path, nullptr, nullptr, argv, environ), 0);
  return pid;
}

void killProbe(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::string mapState(unsigned long window) {
  stvtest::RunResult r = stvtest::run({"xwininfo", "-id", std::to_string(window)});
  return r.out.find("IsViewable") != std::string::npos ? "viewable" : "hidden";
}

class SingleInstance : public WindowTest {};

TEST_F(SingleInstance, SecondStartShowsTheFirstAndExitsWithOne) {
  pid_t first = startProbe();
  unsigned long window = waitForWindow("Instance probe");
  ASSERT_NE(window, 0u);
  // Without a window manager, an unmapped window stands for a minimised one.
  ASSERT_TRUE(stvtest::xdotool("windowunmap --sync " + std::to_string(window)));
  ASSERT_EQ(mapState(window), "hidden");

  stvtest::RunResult second = stvtest::run({INSTANCE_PROBE});
  EXPECT_EQ(second.exit_code, 1) << second.output();
  EXPECT_EQ(mapState(window), "viewable");

  // Once the first is gone (its socket stays behind), a new start runs.
  killProbe(first);
  ASSERT_TRUE(stvtest::wait_for_window_gone(window)) << "the server still shows the ended probe's window";
  pid_t third = startProbe();
  unsigned long again = waitForWindow("Instance probe");
  EXPECT_NE(again, 0u);
  int status = 0;
  EXPECT_EQ(::waitpid(third, &status, WNOHANG), 0);  // still running
  killProbe(third);
}

}  // namespace
