// program_work_test.cpp --- telling programs that work from programs that stand still, by /proc
#include "tests/support/program_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/read_gate.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace stvtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kSpin[] = "while :; do :; done";

// A shell of this process running `script` in a process group of its own,
// killed with what it started and reaped at scope end.
class Shell : public Background {
 public:
  explicit Shell(const std::string& script) : Background({"sh", "-c", script}, Group::Own) {}
};

// Whether a fresh look shows `pid` with its threads in `state`.
bool seenIn(pid_t pid, char state) {
  const std::string seen = ProgramWork().seen();
  return seen.find(" " + std::to_string(pid) + ": state " + std::string(1, state) + ",") != std::string::npos;
}

// A process of this test that waits on a device: the parent of a vfork
// waits in the kernel, uninterruptibly, until its child execs or ends; the
// child pauses. Both are killed with their group at scope end.
class InDiskWait {
 public:
  InDiskWait() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::vfork() == 0) {
        ::pause();
        ::_exit(0);
      }
      ::_exit(0);
    }
    // Here too, so that the group is there whenever the end comes.
    ::setpgid(pid_, pid_);
  }
  ~InDiskWait() {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A thread of this process that spins until the end of its scope (in-process
// windows run on threads of the test besides the one that waits).
class SpinningThread {
 public:
  SpinningThread()
      : thread_([this] {
          while (!stop_) {
          }
        }) {}
  ~SpinningThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What works: whatever it is, every look sees it run, looks taken back to
// back included (a runnable thread spends less than a clock tick between
// them), and a wait goes on past its standstill bound.
struct WorkingCase {
  const char* name;
  std::function<std::shared_ptr<void>()> start;  // the work, and once it is under way
  bool aside;  // work besides the main threads of this process and of its children
};

void PrintTo(const WorkingCase& c, std::ostream* out) { *out << c.name; }

class Working : public ::testing::TestWithParam<WorkingCase> {};

TEST_P(Working, IsSeenAtEveryLookAndTheWaitGoesOn) {
  const std::shared_ptr<void> work = GetParam().start();
  ASSERT_NE(work, nullptr);
  Patience patience(1s);
  const Clock::time_point start = Clock::now();
  int looks = 0;
  while (Clock::now() - start < 2s) {
    ASSERT_TRUE(patience.goes_on(GetParam().aside)) << patience.why();
    ASSERT_TRUE(patience.ran()) << "look " << looks << ": " << ProgramWork().seen();
    ++looks;
    if (looks % 50 == 0) std::this_thread::sleep_for(100ms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ProgramWork, Working,
    ::testing::Values(
        WorkingCase{"SpinningChild",
                    [] {
                      auto child = std::make_shared<Shell>(kSpin);
                      return wait_until([&] { return seenIn(child->pid(), 'R'); }, 10s) ? child : nullptr;
                    },
                    false},
        // The program waits for a program it started, which does the work.
        WorkingCase{"ChildWaitingOnItsSpinningChild",
                    [] {
                      auto child = std::make_shared<Shell>(std::string("sh -c '") + kSpin + "'; :");
                      const bool started = wait_until(
                          [&] { return seenIn(child->pid(), 'S') && ProgramWork().seen().find(": state R,") != std::string::npos; },
                          10s);
                      return started ? child : nullptr;
                    },
                    true},
        WorkingCase{"ChildInDiskWait",
                    [] {
                      auto child = std::make_shared<InDiskWait>();
                      return wait_until([&] { return seenIn(child->pid(), 'D'); }, 10s) ? child : nullptr;
                    },
                    false},
        WorkingCase{"ThreadOfThisProcess", [] { return std::make_shared<SpinningThread>(); }, true}),
    [](const ::testing::TestParamInfo<WorkingCase>& info) { return std::string(info.param.name); });

// What stands still: a wait on it gives up after its standstill bound, and
// says what it saw.
struct StillCase {
  const char* name;
  const char* script;
  int signal;  // sent once it runs; 0 for none
  char state;
};

void PrintTo(const StillCase& c, std::ostream* out) { *out << c.name; }

class StandingStill : public ::testing::TestWithParam<StillCase> {};

TEST_P(StandingStill, EndsTheWaitAfterTheStandstillBound) {
  const StillCase& c = GetParam();
  Shell child(c.script);
  if (c.signal != 0) {
    ASSERT_TRUE(wait_until([&] { return seenIn(child.pid(), 'R'); }, 10s));
    ::kill(child.pid(), c.signal);
  }
  ASSERT_TRUE(wait_until([&] { return seenIn(child.pid(), c.state); }, 10s)) << ProgramWork().seen();
  Patience patience(1s);
  const Clock::time_point start = Clock::now();
  while (patience.goes_on()) {
    ASSERT_LT(Clock::now() - start, 10s) << "still waiting: " << ProgramWork().seen();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(Clock::now() - start, 1s);
  const std::string why = patience.why();
  EXPECT_NE(why.find("did not run for 1 s"), std::string::npos) << why;
  EXPECT_NE(why.find(std::to_string(child.pid()) + ": state " + std::string(1, c.state) + ", CPU time "),
            std::string::npos)
      << why;
  EXPECT_NE(why.find(" s, unchanged"), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(ProgramWork, StandingStill,
                         ::testing::Values(StillCase{"Sleeping", "exec sleep 600", 0, 'S'},
                                           StillCase{"Stopped", kSpin, SIGSTOP, 'T'}),
                         [](const ::testing::TestParamInfo<StillCase>& info) { return std::string(info.param.name); });

// CPU time spent since the last look is work, though the program has
// stopped by the time of the look; it is its main thread's, not work aside.
TEST(Patience, CpuTimeSpentSinceTheLastLookIsWorkThoughTheProgramNowStands) {
  Shell child("kill -STOP $$; i=0; while [ $i -lt 1000000 ]; do i=$((i+1)); done; kill -STOP $$; sleep 600");
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
  Patience all(30s), aside(30s);
  ::kill(child.pid(), SIGCONT);
  ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());  // stopped again, after its count
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(all.goes_on());
  EXPECT_TRUE(all.ran()) << all.why();
  EXPECT_TRUE(aside.goes_on(true));
  EXPECT_FALSE(aside.ran()) << aside.why();
  EXPECT_TRUE(all.goes_on());
  EXPECT_FALSE(all.ran()) << all.why();
}

// A program that only wakes now and then (to look for a request or a flag)
// spends a little CPU time all along: that is no work, and a program that
// does nothing else stands still. Here it runs a moment each time the test
// lets it go on, and is stopped whenever it is looked at.
TEST(Patience, ALittleCpuTimeNowAndThenIsNoWork) {
  Shell child("while :; do kill -STOP $$; i=0; while [ $i -lt 1000 ]; do i=$((i+1)); done; done");
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
  Patience patience(3s);
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < 15s) {
    ::kill(child.pid(), SIGCONT);
    ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
    if (!patience.goes_on()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(Clock::now() - start, 15s) << "a little CPU time now and then was taken for work: " << patience.why();
  EXPECT_NE(patience.why().find("did not run for 3 s"), std::string::npos) << patience.why();
}

// A wait on one program (the one that owns a window) watches it and what it
// started, not the test's own threads (a stand-in peer that polls).
TEST(Patience, OnOneProgramLeavesOutTheTestsOwnThreads) {
  SpinningThread helper;
  Shell child("exec sleep 600");
  ASSERT_TRUE(wait_until([&] { return seenIn(child.pid(), 'S') && ProgramWork().seen().find("sleep ") != std::string::npos; }, 10s));
  const Clock::time_point start = Clock::now();
  Patience onTheProgram(1s, start + 10s, child.pid()), onAll(1s, start + 3s);
  while (onTheProgram.goes_on()) std::this_thread::sleep_for(100ms);
  const std::string why = onTheProgram.why();
  EXPECT_NE(why.find("did not run for 1 s (sleep " + std::to_string(child.pid()) + ": state S"), std::string::npos) << why;
  EXPECT_EQ(why.find("its other threads"), std::string::npos) << why;
  while (onAll.goes_on()) {
    ASSERT_LT(Clock::now() - start, 15s) << "still waiting: " << onAll.why();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(onAll.why().find("kept working"), std::string::npos) << onAll.why();
}

// The waiting thread's own work (reading /proc, running xdotool) is not the
// programs', nor is a process the test marks as not under test (the X
// server, busy with the test's own requests).
TEST(ProgramWork, TheWaitersOwnWorkAndProcessesNotUnderTestDoNotCount) {
  Shell server(kSpin);
  ASSERT_TRUE(wait_until([&] { return seenIn(server.pid(), 'R'); }, 10s));
  not_under_test(server.pid());
  ProgramWork work;
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < 300ms) {
  }
  const ProgramWork::Look look = work.look();
  EXPECT_FALSE(look.all.active);
  EXPECT_EQ(look.all.spent, 0u);
  EXPECT_EQ(work.seen(), "no program of the test runs");
}

// A read the test's read gate holds waits in the kernel as on a device
// (D), but that is the test's doing: a program that does nothing else
// stands still, and a wait on it gives up after its standstill bound, as
// it would when the program's main thread hung while the gate holds its
// worker.
TEST(Patience, AReadTheTestHoldsIsNoWork) {
  if (!ReadGate::available()) GTEST_SKIP() << "holding reads needs root";
  TempDir dir;
  const std::string path = dir.file("gated");
  { std::ofstream(path) << "gated"; }
  ReadGate gate(path);
  gate.hold();
  std::atomic<pid_t> tid{0};
  std::thread reader([&] {
    tid = ::gettid();
    // Opened after the gate: the kernel lets it hold the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    if (fd >= 0 && ::pread(fd, &byte, 1, 0) != 1) byte = 0;
    if (fd >= 0) ::close(fd);
  });
  // The reader's state, as /proc shows it: D while the gate holds it.
  auto state = [&] {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(") ");
    return close == std::string::npos ? '?' : line[close + 2];
  };
  const bool held = wait_until([&] { return gate.waiting() > 0 && state() == 'D'; }, 10s);
  const std::string seen = ProgramWork().seen();
  Patience patience(1s);
  const Clock::time_point start = Clock::now();
  while (held && patience.goes_on() && Clock::now() - start < 10s) std::this_thread::sleep_for(100ms);
  const std::string why = patience.why();
  gate.release();
  reader.join();
  ASSERT_TRUE(held) << "the read was not held: " << seen;
  EXPECT_LT(Clock::now() - start, 10s) << "the held read was taken for work: " << why;
  EXPECT_NE(why.find("did not run for 1 s"), std::string::npos) << why;
  EXPECT_NE(why.find("(a read held by the test)"), std::string::npos) << why;
}

// A program that keeps working is waited for until the wait's end, and the
// message says it worked.
TEST(Patience, EndsAtItsEndWhileTheProgramWorks) {
  Shell child(kSpin);
  ASSERT_TRUE(wait_until([&] { return seenIn(child.pid(), 'R'); }, 10s));
  Patience patience(30s, Clock::now() + 1s);
  const Clock::time_point start = Clock::now();
  while (patience.goes_on()) {
    ASSERT_LT(Clock::now() - start, 10s);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(Clock::now() - start, 1s);
  const std::string why = patience.why();
  EXPECT_NE(why.find("kept working but did not get there within 1 s"), std::string::npos) << why;
  EXPECT_NE(why.find(std::to_string(child.pid()) + ": state R, CPU time "), std::string::npos) << why;
}

}  // namespace
}  // namespace stvtest
