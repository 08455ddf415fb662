// Scratch folders leave nothing behind: not when a fixture keeps one until
// the program ends, not the loop devices and mounts a case made in it, and
// not those of a case killed by its time limit (the next run sweeps them).
// A sweep never takes a live folder, whichever pid namespace its owner and
// the sweep run in.
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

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
    EXPECT_EQ(LoopOver(image), "") << "the loop device is still attached";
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

// Runs `child` in a forked process, which writes one line back; answers it
// and the child's number. With Pids::kOwnNamespace `child` runs as the first
// process (number 1) of a new pid namespace, which ends with the forked one.
std::pair<std::string, pid_t> InChild(const std::function<std::string()>& child, bool thenWait,
                                      Pids pids = Pids::kShared) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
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
  std::string line;
  char c;
  while (::read(pipe[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipe[0]);
  return {line, pid};
}

int WaitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

TEST(ScratchFolder, OneKeptUntilTheProgramEndsGoesWithIt) {
  TempDir mine;
  const auto [folder, pid] = InChild(
      [] {
        // Held by a pointer that is never deleted, as a fixture of the whole program holds it.
        static TempDir* kept = new TempDir;
        std::ofstream(kept->file("STVTESTFX_DUMMY_APPLICATION_WINDOW")) << "";
        return kept->path();
      },
      false);
  const int status = WaitFor(pid);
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
// started nor a child it forked keeps its folder while they run on.
TEST(ScratchFolder, AKilledCaseLeavesNothingAfterTheNextRun) {
  TempDir alive;
  const auto [line, pid] = InChild(
      [] {
        static TempDir* dir = new TempDir;
        Leftovers::In(dir->path()).Make();
        char sleep[] = "sleep", seconds[] = "600";
        char* argv[] = {sleep, seconds, nullptr};
        pid_t started = 0;
        if (::posix_spawnp(&started, "sleep", nullptr, nullptr, argv, environ) != 0) return std::string("failed: sleep");
        const pid_t forked = ::fork();
        if (forked == 0) {
          ::sleep(600);
          ::_exit(0);
        }
        return dir->path() + " " + std::to_string(started) + " " + std::to_string(forked);
      },
      true);
  ::kill(pid, SIGKILL);
  WaitFor(pid);
  ASSERT_EQ(line.rfind("failed", 0), std::string::npos) << line;
  std::istringstream words(line);
  std::string folder;
  pid_t started = 0, forked = 0;
  words >> folder >> started >> forked;
  struct Stop {
    pid_t pid;
    ~Stop() { ::kill(pid, SIGKILL); }
  } stopStarted{started}, stopForked{forked};
  ASSERT_GT(forked, 0);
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
  const auto [line, pid] = InChild(
      [&] {
        sweep_dead_scratch(FolderOf(mine.path()));
        return std::string("swept");
      },
      false, Pids::kOwnNamespace);
  const int status = WaitFor(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(line, "swept");
  EXPECT_TRUE(std::filesystem::is_directory(mine.path())) << "a sweep in another pid namespace took a live folder";
}

// An owner in a pid namespace of its own is number 1 there: here that is
// another process's number, and its own is one this sweep cannot know. Its
// folder stays while it runs and goes, mounts and loop devices with it, once
// it has ended.
TEST(ScratchFolder, AnOwnerInAnotherPidNamespaceKeepsItsFolderUntilItEnds) {
  const auto [folder, pid] = InChild(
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

  ::kill(pid, SIGKILL);
  WaitFor(pid);
  // The namespace's processes end with its first, which ends with `pid`.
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
