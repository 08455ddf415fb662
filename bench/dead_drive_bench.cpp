// dead_drive_bench.cpp --- how long unplugging, and an init, take for an
// attached drive whose processes ended, beside many other processes
//
// A FAT partition of an archive is attached as drive C: (FUSE is needed, and
// fusefat), its helper and mount tool are killed, and beside a crowd of
// processes (1,500 by default) each holding descriptors (100 each) the time
// vbUnPlug takes to answer is measured; then, attached and killed again, the
// time of the vbInit that takes it away. Each run attaches anew; the crowd
// stays. The target: an unplug answers within 3 s. The exit status is 0 when
// every unplug did, 1 when one did not, 2 when the figures could not be had.
//
//   stvbench_unplug [--work DIR] [--processes N] [--descriptors N] [--runs N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/stvattach.h"

namespace fs = std::filesystem;
using namespace stvbench;

namespace {

constexpr double kTargetSeconds = 3;

// Processes that hold `descriptors` descriptors each (/dev/null, beside the
// standard streams) and sleep, until the object goes.
class Crowd {
 public:
  Crowd(int processes, int descriptors) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(ready[0]);
        for (int fd = 3; fd < descriptors; ++fd) ::open("/dev/null", O_RDONLY);
        // Its last descriptor is the pipe's: closed once it has answered.
        (void)!::write(ready[1], "x", 1);
        ::close(ready[1]);
        for (;;) ::pause();
      }
      if (pid < 0) break;
      pids_.push_back(pid);
    }
    ::close(ready[1]);
    char byte;
    size_t answered = 0;
    while (answered < pids_.size() && ::read(ready[0], &byte, 1) == 1) ++answered;
    ::close(ready[0]);
    complete_ = answered == static_cast<size_t>(processes);
  }
  ~Crowd() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  bool complete() const { return complete_; }

 private:
  std::vector<pid_t> pids_;
  bool complete_ = false;
};

// Waits up to 10 s until process `pid` has ended, every thread of it (a
// pidfd reads as ready then); whether it has.
bool WaitEnded(int64_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
  if (fd < 0) return errno == ESRCH;
  pollfd ended{fd, POLLIN, 0};
  const bool done = ::poll(&ended, 1, 10000) == 1;
  ::close(fd);
  return done;
}

// Attaches item `item` of "D:\fat.vkz" as C:; its id, 0 when it failed
// (said when `say`).
uint32_t Plug(uint32_t item, bool say = true) {
  const std::u16string before = u"D:\\fat", after = u".vkz";
  MountDescriptor record{};
  record.size = VB_MOUNT_RECORD_SIZE;
  record.kind = VB_MOUNT_KIND_ARCHIVE_PARTITION;
  record.driveMask = 1u << ('C' - 'A');
  record.fixed = 1;
  record.item = item;
  record.nameBefore = before.c_str();
  record.nameAfter = after.c_str();
  uint32_t id = 0;
  const uint32_t result = vbPlugIn(&record, &id);
  if (result != VB_OK && say) std::fprintf(stderr, "stvbench_unplug: attaching item %u answered %u\n", item, result);
  return result == VB_OK ? id : 0;
}

// Attaches the drive and kills its helper and mount tool, waiting until they
// have ended; false when that could not be done.
bool AttachDead(uint32_t item) {
  if (Plug(item) == 0) return false;
  const std::vector<stvattach::AttachedDisk> disks = stvattach::read_entries();
  if (disks.size() != 1 || disks[0].helper <= 0 || disks[0].server <= 0) return false;
  for (const int64_t pid : {disks[0].helper, disks[0].server}) ::kill(static_cast<pid_t>(pid), SIGKILL);
  return WaitEnded(disks[0].helper) && WaitEnded(disks[0].server);
}

// The seconds `call` takes, and whether it answered `expected`.
double Timed(const std::function<uint32_t()>& call, uint32_t expected, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  const uint32_t result = call();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != expected) {
    std::fprintf(stderr, "stvbench_unplug: answered %u, not %u\n", result, expected);
    ok = false;
  }
  return seconds;
}

// Takes away what the bench attached under `work`: every drive unplugged,
// and any mount left there (of a run that failed) detached.
void Clean(const fs::path& work) {
  for (const stvattach::AttachedDisk& d : stvattach::read_entries()) vbUnPlug(d.id);
  Run("awk '$5 ~ \"^" + work.string() + "/\" {print $5}' /proc/self/mountinfo | sort -r | "
      "xargs -r -n 1 fusermount3 -u -z -q");
}

// The runs: each attaches item `item` as a dead drive and times its unplug,
// then again and times an init, beside the crowd. As main answers.
int Measure(uint32_t item, int processes, int descriptors, int runs, ExplorerInitRecord& init) {
  const Crowd crowd(processes, descriptors);
  if (!crowd.complete()) {
    std::fprintf(stderr, "stvbench_unplug: could not start %d processes of %d descriptors\n", processes,
                 descriptors);
    return 2;
  }
  std::printf("a drive whose helper and mount tool ended, beside %d processes of %d descriptors each\n", processes,
              descriptors);
  std::printf("%-4s %12s %12s\n", "run", "unplug (ms)", "init (ms)");
  double worst = 0;
  bool ok = true;
  for (int run = 1; run <= runs; ++run) {
    if (!AttachDead(item)) return 2;
    const uint32_t id = stvattach::read_entries()[0].id;
    const double unplug = Timed([&] { return vbUnPlug(id); }, VB_OK, ok);
    if (!AttachDead(item)) return 2;
    const double initialised = Timed([&] { return vbInit(&init); }, VB_OK, ok);
    if (!stvattach::read_entries().empty()) {
      std::fprintf(stderr, "stvbench_unplug: init kept the dead drive\n");
      return 2;
    }
    worst = std::max(worst, unplug);
    std::printf("%-4d %12.1f %12.1f\n", run, unplug * 1000, initialised * 1000);
    std::fflush(stdout);
  }
  if (!ok) return 2;
  const bool met = worst <= kTargetSeconds;
  std::printf("target: every unplug within %.0f s: %s (slowest %.1f ms)\n", kTargetSeconds, met ? "met" : "MISSED",
              worst * 1000);
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "stvbench-unplug";
  int processes = 1500, descriptors = 100, runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--work") work = next();
    else if (a == "--processes") processes = std::atoi(next().c_str());
    else if (a == "--descriptors") descriptors = std::atoi(next().c_str());
    else if (a == "--runs") runs = std::atoi(next().c_str());
    else {
      std::fprintf(stderr, "usage: stvbench_unplug [--work DIR] [--processes N] [--descriptors N] [--runs N]\n");
      return 2;
    }
  }
  // The attach state below the work folder, never the user's.
  ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
  ::setenv("STAVEMARK_HOME", (work / "home").c_str(), 1);
  ::setenv("STAVEMARK_DRIVES", ("D=" + work.string() + ",fixed").c_str(), 1);
  Clean(work);
  fs::remove_all(work);
  fs::create_directories(work / "run");
  fs::permissions(work, fs::perms::owner_all);
  fs::permissions(work / "run", fs::perms::owner_all);
  if (::chdir(work.c_str()) != 0) return 2;
  // A disk with one FAT16 partition, imaged whole; the archive is drive D:.
  const std::string part = (work / "fat.part").string(), disk = (work / "fat.img").string();
  Must("truncate -s 31M " + part + " && mkfs.fat -F 16 -n BENCH " + part + " >/dev/null");
  Must("echo attached > " + (work / "README.TXT").string() + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + part + " " +
       (work / "README.TXT").string() + " ::/");
  Must("truncate -s 32M " + disk + " && echo 'start=2048, type=06' | sfdisk -q " + disk + " >/dev/null");
  Must("dd if=" + part + " of=" + disk + " bs=1M seek=1 conv=notrunc,sparse status=none");
  const pid_t imaging = ::fork();
  if (imaging == 0) ::_exit(ImageDisk(disk, "fat", 1));
  int status = 0;
  if (imaging < 0 || ::waitpid(imaging, &status, 0) != imaging || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "stvbench_unplug: imaging the disk failed\n");
    return 2;
  }
  ExplorerInitRecord init{};
  init.size = sizeof init;
  if (const uint32_t result = vbInit(&init); result != VB_OK) {
    std::fprintf(stderr, "stvbench_unplug: init answered %u (FUSE, fusermount3, fusefat and ntfs-3g needed)\n",
                 result);
    return 2;
  }
  // The archive holds the disk, then its partition.
  uint32_t item = 0;
  while (item < 4) {
    const uint32_t id = Plug(item, false);
    if (id != 0) {
      vbUnPlug(id);
      break;
    }
    ++item;
  }
  if (item == 4) {
    std::fprintf(stderr, "stvbench_unplug: no partition of the archive attaches\n");
    return 2;
  }

  const int measured = Measure(item, processes, descriptors, runs, init);
  Clean(work);
  if (measured == 0) fs::remove_all(work);
  return measured;
}
