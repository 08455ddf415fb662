// Scratch folders leave nothing behind: not when a fixture keeps one until
// the program ends, not the loop devices and mounts a case made in it, and
// not those of a case killed by its time limit (the next run sweeps them).
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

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

// Runs `child` in a forked process, which writes one line back; answers it and the child's number.
std::pair<std::string, pid_t> InChild(const std::function<std::string()>& child, bool thenWait) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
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
// program sweeps what it left, and only that.
TEST(ScratchFolder, AKilledCaseLeavesNothingAfterTheNextRun) {
  TempDir alive;
  const auto [folder, pid] = InChild(
      [] {
        static TempDir* dir = new TempDir;
        Leftovers::In(dir->path()).Make();
        return dir->path();
      },
      true);
  ::kill(pid, SIGKILL);
  WaitFor(pid);
  ASSERT_EQ(folder.rfind("failed", 0), std::string::npos) << folder;
  const Leftovers left = Leftovers::In(folder);
  ASSERT_NE(LoopOver(left.image), "");

  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const RunResult next = run({std::string(self, n), "--gtest_filter=TempDirTest.ImagesAreListedWhileTheFolderLives"});
  EXPECT_TRUE(next.ok()) << next.output();
  left.ExpectGone();
  EXPECT_TRUE(std::filesystem::is_directory(alive.path())) << "the sweep took a live process's folder";
  left.TakeDown();
}

}  // namespace
}  // namespace stvtest
