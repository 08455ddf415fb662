// Whether the programs a test runs are working or standing still, read
// from /proc: a wait on what a program will show tells a starved program
// from a hung one by it.
//
// A program that does not answer may be hung, or just starved on a loaded
// machine. The kernel knows which: a thread that is runnable (state R,
// running or waiting for a core) or waiting on a device (D) works, and so
// does one whose CPU time grows; a program whose threads all sleep (S) or
// are stopped (T) and spend next to nothing stands still. A program
// waiting on a program it started works while that one does; one whose
// thread waits on the test (a read the test holds) does not.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace stvtest {

// How long the programs may stand still before a wait on them gives up:
// far longer than a runnable thread waits for a core on a loaded machine
// and than the programs' own pauses (a setup peer gets two seconds to
// answer).
inline constexpr std::chrono::seconds kStandstillBound{30};

// The share of a core that a stretch without a runnable thread must have
// spent to count as work: a thread that wakes now and then to look for a
// request or a flag (a test's stand-in peer polls every 50 ms) spends about
// a hundredth.
inline constexpr int kWorkShareDivisor = 20;

// How long a wait goes on while they work: a step that takes a few
// seconds, or a sanitized build's tens of seconds, on an idle machine, and
// five times that on a machine five times oversubscribed; well within
// ctest's ten minutes for the case.
inline constexpr std::chrono::seconds kWorkBound{240};

// A process this test runs whose work is not the programs' (the X server,
// which works for every request the test itself makes).
void not_under_test(pid_t pid);

// A thread of the programs that the test itself keeps waiting (a read its
// read gate holds) until let_go_by_test: the kernel shows it waiting on a
// device, which is no work of theirs, so a look takes it for sleeping.
void held_by_test(pid_t tid);
void let_go_by_test(pid_t tid);

// The programs a test runs: this process's threads but the calling one
// (in-process windows run on them), and the processes it started, with the
// processes those started, but those not under test. Or, given `program`
// (the one that owns a window, say), that one with the processes it
// started: the test's own helpers (a stand-in peer that polls) are not its
// work. Each look reads their threads' states and CPU times.
class ProgramWork {
 public:
  explicit ProgramWork(pid_t program = 0);  // the first look

  // What a look saw, of all of them (`all`), or besides the main threads
  // of this process and of the programs it started (`aside`): those own the
  // windows a test pings, and answering costs them CPU time; their other
  // threads and the programs they started do their work.
  struct Seen {
    // A thread runnable or waiting on a device, or one that came or went
    // since the last look.
    bool active = false;
    // The CPU time spent since the last mark, in clock ticks.
    unsigned long long spent = 0;
  };
  struct Look {
    Seen all, aside;
  };
  Look look();
  // Starts counting the CPU time spent afresh from the next look on (what
  // seen() tells still counts the last stretch).
  void mark();

  // The last look in words, for a wait's message: "stvkit 4711: state S,
  // CPU time 0.52 s, unchanged", one such part a process.
  std::string seen() const;

 private:
  struct Task {
    pid_t process = 0;
    char state = '?';
    unsigned long long ticks = 0;  // user and system CPU time
    bool held = false;             // the test keeps it waiting
  };
  struct Process {
    std::string name;
    unsigned long long reaped = 0;  // the CPU time of its ended children
    bool pinged = false;            // its main thread answers pings: the program, or one this process started
  };
  pid_t root_;
  std::map<pid_t, Task> tasks_;
  std::map<pid_t, Process> processes_;
  std::map<pid_t, unsigned long long> spent_;  // since the mark, a process
  Look sinceMark_;
  bool marked_ = false;
};

// A wait's patience with the programs: it goes on while they work, and
// gives up once they stood still for its standstill bound, or at its end.
class Patience {
 public:
  using Clock = std::chrono::steady_clock;
  // `program` as for ProgramWork.
  explicit Patience(std::chrono::milliseconds standstill = kStandstillBound,
                    Clock::time_point end = Clock::now() + kWorkBound, pid_t program = 0);

  // Looks at the programs: whether the wait goes on. They work when a look
  // finds them active (see ProgramWork::Seen) or they spent a 1/
  // kWorkShareDivisor share of the time since they last worked. With
  // `aside`, only work besides their main threads counts: the caller pings
  // a window of theirs.
  bool goes_on(bool aside = false);
  // Whether the last look saw work.
  bool ran() const { return ran_; }
  // A sign of work the caller saw itself (a slow answer, a change on the
  // screen): the standstill starts again.
  void worked();
  Clock::time_point end() const { return end_; }

  // Once it gave up: "did not run for 30 s (stvkit 4711: state S, CPU time
  // 0.52 s, unchanged)", "did nothing but answer for 60 s (...)" after an
  // `aside` look, or "kept working but did not get there within 240 s
  // (...)".
  std::string why() const;

 private:
  ProgramWork work_;
  std::chrono::milliseconds standstill_;
  Clock::time_point start_, end_, still_since_;
  bool ran_ = false, aside_ = false;
};

}  // namespace stvtest
