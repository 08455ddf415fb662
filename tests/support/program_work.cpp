// program_work.cpp --- the programs a test runs, seen in /proc: working or standing still
//
// Notes:
// - A look reads /proc/PID/task/TID/stat of every thread: the process's own
//   stat shows the main thread's state alone, and a program whose main
//   thread sleeps may work on another.
// - The processes are found through each thread's children file, from this
//   process (or the program watched) down; a thread's children are those
//   it started.
// - CPU time counts in clock ticks, and as work only once it is a share of
//   the stretch since the programs last worked: a thread that wakes now
//   and then to poll spends a little all along, one that works much more,
//   and one that waits for a core is runnable anyway.
// - A thread or process that came or went since the last look ran. The
//   CPU time of the children a program has reaped counts as its own work,
//   except this process's: the test's own tools (xdotool, xwd) are its
//   children.
#include "tests/support/program_work.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace stvtest {

namespace {

// Ids the test names from any of its threads, read at every look.
class IdSet {
 public:
  void add(pid_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    ids_.insert(id);
  }
  void remove(pid_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    ids_.erase(id);
  }
  bool has(pid_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    return ids_.count(id) != 0;
  }

 private:
  std::mutex lock_;
  std::set<pid_t> ids_;
};

IdSet& ignored() {  // processes not under test
  static IdSet pids;
  return pids;
}

IdSet& heldTasks() {  // threads the test keeps waiting
  static IdSet tids;
  return tids;
}

// One stat line, cut after the name (which may hold spaces and brackets).
struct Stat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
  unsigned long long ticks = 0, reaped = 0;
};

bool readStat(const std::string& path, Stat& out) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out.name = line.substr(open + 1, close - open - 1);
  // After the name: state (field 3), parent (4) ... utime (14), stime (15),
  // cutime (16), cstime (17).
  std::istringstream fields(line.substr(close + 1));
  std::vector<std::string> f;
  for (std::string w; f.size() < 15 && fields >> w;) f.push_back(w);
  if (f.size() < 15) return false;
  out.state = f[0].empty() ? '?' : f[0][0];
  out.parent = static_cast<pid_t>(std::stol(f[1]));
  out.ticks = std::stoull(f[11]) + std::stoull(f[12]);
  out.reaped = std::stoull(f[13]) + std::stoull(f[14]);
  return true;
}

std::vector<pid_t> numbers(const std::string& folder) {
  std::vector<pid_t> out;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = e.path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

bool working(char state) { return state == 'R' || state == 'D'; }

}  // namespace

void not_under_test(pid_t pid) { ignored().add(pid); }

void held_by_test(pid_t tid) { heldTasks().add(tid); }

void let_go_by_test(pid_t tid) { heldTasks().remove(tid); }

ProgramWork::ProgramWork(pid_t program) : root_(program > 0 ? program : ::getpid()) { look(); }

ProgramWork::Look ProgramWork::look() {
  const pid_t self = ::getpid(), caller = ::gettid();
  std::map<pid_t, Task> tasks;
  std::map<pid_t, Process> processes;
  std::vector<pid_t> pending{root_};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    const std::string base = "/proc/" + std::to_string(pid);
    Stat whole;
    if (processes.count(pid) != 0 || !readStat(base + "/stat", whole)) continue;
    const bool pinged = pid == root_ || (root_ == self && whole.parent == self);
    processes[pid] = Process{whole.name, pid == self ? 0 : whole.reaped, pinged};
    for (pid_t tid : numbers(base + "/task")) {
      const std::string taskBase = base + "/task/" + std::to_string(tid);
      Stat one;
      if (tid != caller && readStat(taskBase + "/stat", one))
        tasks[tid] = Task{pid, one.state, one.ticks, one.state == 'D' && heldTasks().has(tid)};
      std::ifstream children(taskBase + "/children");
      for (pid_t child; children >> child;)
        if (!ignored().has(child)) pending.push_back(child);
    }
  }

  Look look;
  std::map<pid_t, unsigned long long> spentNow;
  // `ticks` of CPU time went into `process`, or with `active` it has a
  // thread at work or one that came or went.
  auto note = [&](pid_t process, bool aside, bool active, unsigned long long ticks) {
    for (Seen* seen : {&look.all, aside ? &look.aside : nullptr}) {
      if (seen == nullptr) continue;
      seen->active = seen->active || active;
      seen->spent += ticks;
    }
    spentNow[process] += ticks;
  };
  for (const auto& [tid, task] : tasks) {
    const bool aside = tid != task.process || !processes[task.process].pinged || processes_.count(task.process) == 0;
    const auto before = tasks_.find(tid);
    const bool came = before == tasks_.end();
    const unsigned long long ticks = came || task.ticks < before->second.ticks ? 0 : task.ticks - before->second.ticks;
    note(task.process, aside, came || (working(task.state) && !task.held), ticks);
  }
  for (const auto& [tid, task] : tasks_)
    if (tasks.count(tid) == 0) note(task.process, true, true, 0);
  for (const auto& [pid, process] : processes) {
    const auto before = processes_.find(pid);
    if (before != processes_.end() && process.reaped > before->second.reaped)
      note(pid, true, false, process.reaped - before->second.reaped);
  }
  tasks_ = std::move(tasks);
  processes_ = std::move(processes);
  if (std::exchange(marked_, false)) {
    spent_ = std::move(spentNow);
    sinceMark_ = Look{};
  } else {
    for (const auto& [pid, ticks] : spentNow) spent_[pid] += ticks;
  }
  sinceMark_.all.spent += look.all.spent;
  sinceMark_.aside.spent += look.aside.spent;
  look.all.spent = sinceMark_.all.spent;
  look.aside.spent = sinceMark_.aside.spent;
  return look;
}

void ProgramWork::mark() { marked_ = true; }

std::string ProgramWork::seen() const {
  static const long tick = ::sysconf(_SC_CLK_TCK);
  std::ostringstream out;
  for (const auto& [pid, process] : processes_) {
    std::string states;
    unsigned long long ticks = process.reaped;
    bool held = false;
    for (const auto& [tid, task] : tasks_) {
      if (task.process != pid) continue;
      if (states.find(task.state) == std::string::npos) states += (states.empty() ? "" : "+") + std::string(1, task.state);
      ticks += task.ticks;
      held = held || task.held;
    }
    // This process shows only with threads besides the caller's.
    if (states.empty()) continue;
    const auto seconds = [](unsigned long long ticks) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ticks) / static_cast<double>(tick));
      return std::string(text);
    };
    const auto spent = spent_.find(pid);
    out << (out.tellp() > 0 ? "; " : "") << process.name << " " << pid << (pid == ::getpid() ? " (its other threads)" : "")
        << ": state " << states << (held ? " (a read held by the test)" : "") << ", CPU time " << seconds(ticks)
        << (spent == spent_.end() || spent->second == 0 ? ", unchanged" : ", up " + seconds(spent->second));
  }
  return out.tellp() > 0 ? out.str() : "no program of the test runs";
}

Patience::Patience(std::chrono::milliseconds standstill, Clock::time_point end, pid_t program)
    : work_(program), standstill_(standstill), start_(Clock::now()), end_(end), still_since_(start_) {}

bool Patience::goes_on(bool aside) {
  static const auto tick = std::chrono::microseconds(1000000 / ::sysconf(_SC_CLK_TCK));
  const ProgramWork::Look look = work_.look();
  const ProgramWork::Seen& seen = aside ? look.aside : look.all;
  aside_ = aside;
  const Clock::time_point now = Clock::now();
  const auto spent = static_cast<long long>(seen.spent) * tick;
  ran_ = seen.active || (spent.count() > 0 && kWorkShareDivisor * spent >= now - still_since_);
  if (ran_) worked();
  return now - still_since_ < standstill_ && now < end_;
}

void Patience::worked() {
  still_since_ = Clock::now();
  work_.mark();
}

std::string Patience::why() const {
  const auto seconds = [](Clock::duration d) {
    return std::to_string(std::chrono::round<std::chrono::seconds>(d).count()) + " s";
  };
  const Clock::time_point now = Clock::now();
  if (now - still_since_ >= standstill_)
    return std::string(aside_ ? "did nothing but answer" : "did not run") + " for " + seconds(now - still_since_) +
           " (" + work_.seen() + ")";
  return "kept working but did not get there within " + seconds(end_ - start_) + " (" + work_.seen() + ")";
}

}  // namespace stvtest
