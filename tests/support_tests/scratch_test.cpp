// Scratch folders leave nothing behind: not when a fixture keeps one until
// the program ends, not the loop devices and mounts a case made in it, and
// not those of a case killed by its time limit (the next run sweeps them).
// A sweep never takes a live folder, whichever pid namespace its owner and
// the sweep run in.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/run.h"
#include "tests/support/scratch_leftovers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

extern char** environ;

namespace stvtest {
namespace {

// The loop device backed by `file` (removed or not), or "".
std::string LoopOver(const std::string& file) {
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
    std::ifstream backing(entry.path() / "loop/backing_file");
    std::string path;
    if (std::getline(backing, path) && (path == file || path == file + " (deleted)"))
      return "/dev/" + entry.path().filename().string();
  }
  return "";
}

bool Mounted(const std::string& point) {
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);)
    if (line.find(" " + point + " ") != std::string::npos) return true;
  return false;
}

// A folder with a loop device over a file in it and a tmpfs mounted in it,
// as a case that ends without taking them down leaves it.
struct Leftovers {
  std::string folder, image, mount;

  static Leftovers In(const std::string& path) {
    const std::string folder = std::filesystem::canonical(path);
    return {folder, folder + "/disk.img", folder + "/mnt"};
  }
  void Make() const {
    run_checked({"truncate", "-s", "1M", image});
    run_checked({"losetup", "-f", image});
    std::filesystem::create_directory(mount);
    run_checked({"mount", "-t", "tmpfs", "-o", "size=64k", "stvtest", mount});
    std::ofstream(mount + "/inside") << "x";
  }
  void ExpectGone() const {
    // A loop detached while another program holds it open (losetup looking
    // for a free one, say) goes when that program lets go.
    EXPECT_TRUE(wait_until([&] { return LoopOver(image).empty(); }, std::chrono::seconds(10)))
        << "the loop device is still attached";
    EXPECT_FALSE(Mounted(mount)) << "still mounted";
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  }
  // Whatever a failed check left, taken down by hand.
  void TakeDown() const {
    if (Mounted(mount)) run({"umount", "-l", mount});
    if (const std::string loop = LoopOver(image); !loop.empty()) run({"losetup", "-d", loop});
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

enum class Pids { kShared, kOwnNamespace };

// A forked child that never outlives the case, however the case ends: it is
// killed and reaped when it goes out of scope, and a pid namespace it
// started ends with it (the namespace's first process dies with its parent).
// Until then they hold the test program's output, which ctest waits on.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
  Child& operator=(Child&&) = delete;
  ~Child() { Kill(); }

  // Waits up to a minute for it to end, else kills it; its wait status.
  int Wait() {
    int status = 0;
    if (pid_ <= 0) return status;
    if (!wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, std::chrono::seconds(60),
                    std::chrono::milliseconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = 0;
    return status;
  }
  // Kills it and waits for it; its wait status.
  int Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return Wait();
  }

 private:
  pid_t pid_;
};

// Runs `child` in a forked process, which writes one line back; answers it
// (what came within two minutes) and the child. With Pids::kOwnNamespace
// `child` runs as the first process (number 1) of a new pid namespace.
std::pair<std::string, Child> InChild(const std::function<std::string()>& child, bool thenWait,
                                      Pids pids = Pids::kShared) {
  int pipe[2];
  EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    // Dies with the case's program, also when that is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(5);
    if (pids == Pids::kOwnNamespace) {
      if (::unshare(CLONE_NEWPID) != 0) ::_exit(3);
      const pid_t first = ::fork();
      if (first < 0) ::_exit(3);
      if (first > 0) {
        ::close(pipe[1]);
        int status = 0;
        ::waitpid(first, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
      }
      // Its parent has no number here, so whether it still lives cannot be
      // asked: one that died before this died with the case's program, and
      // the line below then meets a pipe no one reads.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
    std::string line;
    try {
      line = child();
    } catch (const std::exception& e) {
      line = std::string("failed: ") + e.what();
    }
    line += "\n";
    if (::write(pipe[1], line.data(), line.size()) < 0) ::_exit(2);
    if (thenWait)
      for (;;) ::pause();
    std::exit(0);
  }
  ::close(pipe[1]);
  Child forked(pid);
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (char c;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{pipe[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1 || ::read(pipe[0], &c, 1) != 1 ||
        c == '\n')
      break;
    line += c;
  }
  ::close(pipe[0]);
  return {line, std::move(forked)};
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// A scratch parent of the case's own, made in the shared one and set as
// TMPDIR while it lives, so that the folders of the case, of the children it
// forks and of the programs it starts are made there. Every test program
// sweeps the shared parent when it makes its first folder: one started
// beside the case would race the case's own sweep for what it left.
class OwnScratchParent {
 public:
  OwnScratchParent() {
    if (const char* shared = std::getenv("TMPDIR")) saved_ = shared;
    ::setenv("TMPDIR", parent_.path().c_str(), 1);
  }
  ~OwnScratchParent() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  OwnScratchParent(const OwnScratchParent&) = delete;
  OwnScratchParent& operator=(const OwnScratchParent&) = delete;

  const std::string& path() const { return parent_.path(); }

 private:
  TempDir parent_;  // removed last, with whatever a failed check left in it
  std::optional<std::string> saved_;
};

TEST(ScratchFolder, OneKeptUntilTheProgramEndsGoesWithIt) {
  TempDir mine;
  auto [folder, child] = InChild(
      [] {
        // Held by a pointer that is never deleted, as a fixture of the whole program holds it.
        static TempDir* kept = new TempDir;
        std::ofstream(kept->file("STVTESTFX_DUMMY_APPLICATION_WINDOW")) << "";
        return kept->path();
      },
      false);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(folder.rfind("failed", 0), std::string::npos) << folder;
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(mine.path())) << "a child's end removed its parent's folder";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

TEST(ScratchFolder, LoopDevicesAndMountsInsideAreReleasedWithIt) {
  std::optional<Leftovers> left;
  {
    TempDir dir;
    left = Leftovers::In(dir.path());
    left->Make();
    ASSERT_NE(LoopOver(left->image), "");
    ASSERT_TRUE(Mounted(left->mount));
  }
  left->ExpectGone();
  left->TakeDown();
}

// A case killed by its time limit runs no destructor: the next run of a test
// program sweeps what it left, and only that. Neither a program the case
// started nor a child it forked keeps its folder while they run on. The case
// owns the sweep it checks: no other program looks in its scratch parent.
TEST(ScratchFolder, AKilledCaseLeavesNothingAfterTheNextRun) {
  const OwnScratchParent own;
  TempDir alive;
  auto [line, child] = InChild(
      [] {
        static TempDir* dir = new TempDir;
        Leftovers::In(dir->path()).Make();
        char sleep[] = "sleep", seconds[] = "600";
        char* argv[] = {sleep, seconds, nullptr};
        pid_t started = 0;
        if (::posix_spawnp(&started, "sleep", nullptr, nullptr, argv, environ) != 0) return std::string("failed: sleep");
        // The forked child drops its copy of the folder's lock as it first
        // runs; it has run once it closes its end of `running`.
        int running[2];
        if (::pipe2(running, O_CLOEXEC) != 0) return std::string("failed: pipe");
        const pid_t forked = ::fork();
        if (forked == 0) {
          ::close(running[1]);
          ::sleep(600);
          ::_exit(0);
        }
        ::close(running[1]);
        char none;
        const ssize_t ran = ::read(running[0], &none, 1);
        ::close(running[0]);
        if (forked < 0 || ran != 0) return std::string("failed: fork");
        return dir->path() + " " + std::to_string(started) + " " + std::to_string(forked);
      },
      true);
  child.Kill();
  ASSERT_EQ(line.rfind("failed", 0), std::string::npos) << line;
  std::istringstream words(line);
  std::string folder;
  pid_t started = 0, forked = 0;
  words >> folder >> started >> forked;
  struct Stop {
    pid_t pid;
    ~Stop() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } stopStarted{started}, stopForked{forked};
  ASSERT_GT(forked, 0);
  ASSERT_EQ(FolderOf(folder), own.path()) << "the killed case's folder is not in the case's own scratch parent";
  const Leftovers left = Leftovers::In(folder);
  ASSERT_NE(LoopOver(left.image), "");
  ASSERT_EQ(::kill(started, 0), 0) << "the started program runs on";
  ASSERT_EQ(::kill(forked, 0), 0) << "the forked child runs on";

  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const RunResult next = run({std::string(self, n), "--gtest_filter=TempDirTest.ImagesAreListedWhileTheFolderLives"});
  EXPECT_TRUE(next.ok()) << next.output();
  left.ExpectGone();
  EXPECT_TRUE(std::filesystem::is_directory(alive.path())) << "the sweep took a live process's folder";
  left.TakeDown();
}

// A sweep run where this process has another number, or none: the folder
// is live all the same.
TEST(ScratchFolder, ASweepInAnotherPidNamespaceKeepsALiveFolder) {
  TempDir mine;
  auto [line, child] = InChild(
      [&] {
        sweep_dead_scratch(FolderOf(mine.path()));
        return std::string("swept");
      },
      false, Pids::kOwnNamespace);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(line, "swept");
  EXPECT_TRUE(std::filesystem::is_directory(mine.path())) << "a sweep in another pid namespace took a live folder";
}

// An owner in a pid namespace of its own is number 1 there: here that is
// another process's number, and its own is one this sweep cannot know. Its
// folder stays while it runs and goes, mounts and loop devices with it, once
// it has ended.
TEST(ScratchFolder, AnOwnerInAnotherPidNamespaceKeepsItsFolderUntilItEnds) {
  auto [folder, child] = InChild(
      [] {
        static TempDir* dir = new TempDir;
        Leftovers::In(dir->path()).Make();
        return dir->path();
      },
      true, Pids::kOwnNamespace);
  ASSERT_EQ(folder.rfind("failed", 0), std::string::npos) << folder;
  ASSERT_FALSE(folder.empty()) << "no folder made in the new namespace";
  const Leftovers left = Leftovers::In(folder);
  sweep_dead_scratch(FolderOf(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the sweep took a live folder of another pid namespace";
  EXPECT_NE(LoopOver(left.image), "");

  child.Kill();
  // The namespace's processes end with its first, which ends with `child`.
  EXPECT_TRUE(wait_until(
      [&] {
        sweep_dead_scratch(FolderOf(folder));
        return !std::filesystem::exists(folder);
      },
      std::chrono::seconds(30)))
      << "the folder of an ended owner is kept";
  left.ExpectGone();
  left.TakeDown();
}

}  // namespace
}  // namespace stvtest
