// Runs an outside program from an argument vector (never through a shell).
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace stvtest {

// Thrown by every fixture helper when a tool is missing or fails; the text says
// which tool and why, so an uncaught one fails the test with a clear message.
class FixtureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunResult {
  int exit_code = -1;  // the program's exit status; 128+n when killed by signal n
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error

  bool ok() const { return exit_code == 0; }
  std::string output() const { return out + err; }
};

struct RunOptions {
  std::string input;                                      // fed to standard input
  // Added to the environment (which always gets LC_ALL=C unless set here).
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;                                        // working folder; empty: unchanged
};

// Full path of a program found on PATH or in /usr/sbin and /sbin. Throws
// FixtureError naming the program (and scripts/setup) when it is not installed.
std::string find_tool(const std::string& name);

// Runs argv[0] (looked up by find_tool) with the given arguments and waits for it.
// Never throws for a non-zero exit: look at exit_code. Throws FixtureError when the
// program is missing or cannot be started.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Like run, but throws FixtureError (with the command line and its output) when
// the program exits non-zero. Answers the result for its output.
RunResult run_checked(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program left running on its own, its output thrown away, ended (killed,
// stopped or not) and reaped at the end. Given `input`, it starts with that
// file open as its standard input, and so holds the file open for as long
// as it runs. With Group::Own it runs in a process group of its own, and
// every process in it ends with it: for a program that starts others (a
// shell). Throws FixtureError when it cannot be started.
class Background {
 public:
  enum class Group { Shared, Own };
  explicit Background(const std::vector<std::string>& argv, const std::string& input = "", Group group = Group::Shared);
  Background(const std::vector<std::string>& argv, Group group) : Background(argv, "", group) {}
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool own_group_ = false;
};

// The argument vector as one readable line, for messages.
std::string command_line(const std::vector<std::string>& argv);

}  // namespace stvtest
