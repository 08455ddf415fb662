// program_driver.h --- running stvmark as a process under the tests' Xvfb and driving it with xdotool
//
// The including test program defines STVMARK_PROGRAM, the path of stvmark.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/x/x_display.h"

extern char** environ;

namespace apptest {

// How long a window or an exit may take on a loaded machine before the
// test gives up (a bound on waiting, not a measured time).
inline constexpr int kPatienceSeconds = 60;
inline constexpr char kTitle[] = "^Korvane.*Stavemark$";

struct Window {
  unsigned long id = 0;
  int x = 0, y = 0;
};

class Program {
 public:
  explicit Program(const std::vector<std::string>& env, std::vector<std::string> arguments = {}) {
    std::vector<std::string> strings;
    for (char** e = environ; *e != nullptr; ++e) strings.emplace_back(*e);
    strings.emplace_back("STAVEMARK_DISKS=");
    strings.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    for (const std::string& e : env) strings.push_back(e);
    std::vector<char*> envp;
    for (std::string& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = STVMARK_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status, or -1 when the program is still running after the patience.
  int waitExit() {
    for (int i = 0; i < kPatienceSeconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

inline std::string xdotoolOut(const std::string& arguments) {
  stvtest::RunResult r = stvtest::run({"/bin/sh", "-c", "xdotool " + arguments});
  return r.out;
}

// The visible window whose title matches, waiting for it; id 0 when none came.
inline Window findWindow(const std::string& title, bool wait = true) {
  Window w;
  for (int i = 0; i < (wait ? kPatienceSeconds * 10 : 1); ++i) {
    const std::string out = xdotoolOut("search --onlyvisible --name '" + title + "'");
    if (!out.empty()) {
      w.id = std::stoul(out);
      const std::string geometry = xdotoolOut("getwindowgeometry --shell " + std::to_string(w.id));
      std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &w.x);
      std::sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &w.y);
      return w;
    }
    if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return w;
}

inline bool windowGone(const std::string& title) {
  for (int i = 0; i < kPatienceSeconds * 10; ++i) {
    if (xdotoolOut("search --onlyvisible --name '" + title + "'").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

inline void click(const Window& w, int dx, int dy) {
  // --sync waits for the pointer to move: it is moved away first.
  stvtest::xdotool("mousemove 0 0");
  stvtest::xdotool("mousemove --sync " + std::to_string(w.x + dx) + " " + std::to_string(w.y + dy));
  stvtest::xdotool("click 1");
}

inline void keys(const Window& w, const std::string& keys) {
  stvtest::xdotool("windowfocus --sync " + std::to_string(w.id));
  stvtest::xdotool("key --clearmodifiers " + keys);
}

// Places in the 600 x 440 wizard.
inline constexpr int kNextX = 474, kButtonY = 424, kCancelX = 554;

inline std::string shot(const std::string& name, const Window& w) {
  const char* binary = std::getenv("STV_BINARY_DIR");
  const std::string path = std::string(binary != nullptr ? binary : ".") + "/screenshots/stvmark-" + name + ".png";
  stvtest::run({"/bin/mkdir", "-p", std::string(binary != nullptr ? binary : ".") + "/screenshots"});
  stvtest::screenshot(path, w.id);
  return path;
}

}  // namespace apptest
