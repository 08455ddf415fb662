// restore_hold_bench.cpp --- what a restore's hold on its disk costs, and how
// soon it claims a partition let go
//
// On loop devices (run as root):
//  - a partition restored into the free space of a disk through the command
//    interface, once with the disk's other partition free and once with it
//    mounted elsewhere throughout (the hold lacks it from the first write to
//    the commit, and tries it every millisecond): the system calls and CPU
//    time of each apply, counted by the kernel for the restoring process and
//    all its threads, and their ratio;
//  - a partition mounted elsewhere while a hold begins, then let go: the
//    system calls the hold's keeper makes for each of its tries while it
//    lacks the partition, the time from the unmount to the moment the
//    host's own claim is refused (the hold has it), over a number of
//    let-gos, and whether the host mounts it again at once after each
//    hold's end.
//
//   stvbench_hold [--work DIR] [--runs N] [--letgos N] [--megabytes N]
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "bench/bench_tools.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "engine/exec/image_exec.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "platform/fryzo/fryzo.h"

namespace fs = std::filesystem;
using namespace volcore;
using namespace stvbench;

namespace {

constexpr uint64_t kPartStart = 2048;             // sectors
constexpr uint64_t kNeighbourSectors = 131072;    // 64 MiB

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// ---- Disks ----

// An ext3 volume file of `megabytes`, about two thirds of it filled with
// incompressible bytes and text.
void MakeExt3(const std::string& file, uint64_t megabytes, const std::string& mountPoint) {
  Must("truncate -s " + std::to_string(megabytes) + "M " + file);
  Must("mke2fs -q -F -t ext3 -I 128 -O none,sparse_super,filetype,large_file,has_journal " + file);
  fs::create_directories(mountPoint);
  Must("mount -o loop " + file + " " + mountPoint);
  Must("head -c " + std::to_string(megabytes * 2 / 5) + "M /dev/urandom > " + mountPoint + "/noise.bin");
  Must("yes 'a line of text that compresses well' | head -c " + std::to_string(megabytes / 4) + "M > " +
       mountPoint + "/text.txt");
  Must("umount " + mountPoint);
}

// A disk image of `megabytes` with one partition at 1 MiB holding `volume`
// (of `sectors`), or an empty first partition of `sectors` when no volume.
void MakeDisk(const std::string& image, uint64_t megabytes, uint64_t sectors, const std::string& volume) {
  Must("truncate -s " + std::to_string(megabytes) + "M " + image);
  Must("echo 'start=" + std::to_string(kPartStart) + ", size=" + std::to_string(sectors) + ", type=83' | sfdisk -q " +
       image + " >/dev/null");
  if (!volume.empty()) Must("dd if=" + volume + " of=" + image + " bs=1M seek=1 conv=notrunc,sparse status=none");
}

// A loop device over `image` with its partitions (added by partx: the
// kernel may have no table reader of its own).
struct LoopDisk {
  explicit LoopDisk(const std::string& image) {
    device = Output("losetup -f --show " + image);
    if (device.empty()) {
      std::fprintf(stderr, "stvbench_hold: no loop device\n");
      std::exit(2);
    }
    Must("partx -a " + device);
    for (int i = 0; i < 500 && !fs::exists(Partition(1)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~LoopDisk() {
    Run("partx -d " + device);
    Run("losetup -d " + device);
  }
  std::string Partition(int n) const { return device + "p" + std::to_string(n); }
  std::string device;
};

// Another program holding `node` mounted read-only in a mount namespace of
// its own: mounted on 'm', unmounted on 'u' (answering the moment the
// unmount returned), gone with its pipe.
class Holder {
 public:
  Holder(const std::string& node, const std::string& folder) {
    fs::create_directories(folder);
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) std::exit(2);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(down[1]);
      ::close(up[0]);
      if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
      char what = 0;
      while (::read(down[0], &what, 1) == 1) {
        int64_t answer = 0;
        if (what == 'm') {
          answer = ::mount(node.c_str(), folder.c_str(), "ext2", MS_RDONLY | MS_SILENT, nullptr) == 0 ? 1 : -errno;
        } else {
          answer = ::umount2(folder.c_str(), 0) == 0 ? NowNs() : -errno;
        }
        if (::write(up[1], &answer, sizeof answer) != sizeof answer) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~Holder() {
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  int64_t Ask(char what) {
    int64_t answer = 0;
    if (::write(to_, &what, 1) != 1 || ::read(from_, &answer, sizeof answer) != sizeof answer) return -EIO;
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// ---- The child's side: one imaging or restore through the command interface ----

int Image(const std::string& disk, const std::string& prefix) {
  setenv("STAVEMARK_DISKS", disk.c_str(), 1);
  registerFileSystems();
  engineStartSession(0x100);
  registerImageExecution();
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(29, 1);
  engineCommand(81, 1);
  return WriteArchive(prefix);
}

// The kernel's count of system calls entered by this process and every
// thread it starts from now on (they add theirs when they end).
int OpenSyscallCounter() {
  constexpr const char* kTracing = "/sys/kernel/tracing";
  // The tracepoint's number is in the tracing file system, mounted here
  // where nothing has yet.
  if (!fs::exists(std::string(kTracing) + "/events")) ::mount("tracefs", kTracing, "tracefs", 0, nullptr);
  std::ifstream id(std::string(kTracing) + "/events/raw_syscalls/sys_enter/id");
  uint64_t config = 0;
  if (!(id >> config)) return -1;
  perf_event_attr attr{};
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.size = sizeof attr;
  attr.config = config;
  attr.disabled = 1;
  attr.inherit = 1;
  return static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

// Waits (bounded) until this process's other threads have ended.
void AloneAgain() {
  for (int i = 0; i < 2000; ++i) {
    size_t tasks = 0;
    for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++tasks;
    if (tasks == 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Counted {
  uint64_t syscalls = 0;
  double seconds = 0, cpu = 0;
};

// The archive's partition restored into the free space of `disk`, counted.
int Restore(const std::string& disk, const std::string& prefix, uint32_t sectors, int report) {
  setenv("STAVEMARK_DISKS", disk.c_str(), 1);
  registerFileSystems();
  const int counter = OpenSyscallCounter();
  if (counter < 0) {
    std::fprintf(stderr, "stvbench_hold: no system call counter: %s\n", std::strerror(errno));
    return 3;
  }
  engineStartSession(0x100);
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), U16(prefix).c_str(), u".vkz", nullptr);
  BackupImageReaderImp* reader = volumes ? CreateBackupImageReader(volumes) : nullptr;
  if (!reader) return 4;
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uintptr_t destDisk = engineQuery(30);
  engineCommand(41, reinterpret_cast<uintptr_t>(reader));
  engineCommand(31, 1);
  engineCommand(40, 0);
  engineCommand(12, 0);
  engineCommand(8, 0);
  engineCommand(54, destDisk);
  engineCommand(70, sectors);
  engineCommand(11, 0);
  if (engineQuery(88) != 0) {
    std::fprintf(stderr, "stvbench_hold: restore refused: %s\n", reinterpret_cast<const char*>(engineQuery(204)));
    return 5;
  }
  // The apply alone is counted: the session's start looks at every
  // process of the machine, as many as the machine runs.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const int64_t start = NowNs();
  ::ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
  engineRunQueued();
  const int rc = engineQuery(88) == 0 ? 0 : 6;
  if (rc) std::fprintf(stderr, "stvbench_hold: restore failed: %s\n", reinterpret_cast<const char*>(engineQuery(204)));
  engineEndSession();
  AloneAgain();
  ::ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
  Counted counted;
  counted.seconds = (NowNs() - start) / 1e9;
  if (::read(counter, &counted.syscalls, sizeof counted.syscalls) != sizeof counted.syscalls) return 3;
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  counted.cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  if (::write(report, &counted, sizeof counted) != sizeof counted) return 3;
  return rc;
}

template <typename F>
int InChild(F&& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ---- The parent's side ----

struct Options {
  std::string work;
  int runs = 3;
  int letgos = 10;
  uint64_t megabytes = 256;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void CompareRestores(const Options& o, const std::string& archive, const std::string& destination) {
  const uint32_t sectors = static_cast<uint32_t>(o.megabytes * 2048);
  std::vector<double> calls[2], cpu[2], seconds[2];
  for (int run = 0; run < o.runs; ++run)
    for (int mounted = 0; mounted < 2; ++mounted) {
      const std::string image = o.work + "/dest-run.img";
      Must("cp --sparse=always " + destination + " " + image);
      Counted counted;
      {
        LoopDisk loop(image);
        std::optional<Holder> holder;
        if (mounted) {
          holder.emplace(loop.Partition(1), o.work + "/neighbour");
          if (const int64_t answer = holder->Ask('m'); answer != 1) {
            std::fprintf(stderr, "stvbench_hold: the neighbour did not mount: %s\n", std::strerror(static_cast<int>(-answer)));
            std::exit(2);
          }
        }
        int report[2];
        if (::pipe(report) != 0) std::exit(2);
        const int rc = InChild([&] {
          ::close(report[0]);
          return Restore(loop.device, archive, sectors, report[1]);
        });
        ::close(report[1]);
        const bool got = ::read(report[0], &counted, sizeof counted) == sizeof counted;
        ::close(report[0]);
        if (rc != 0 || !got) {
          std::fprintf(stderr, "stvbench_hold: restore run failed (%d)\n", rc);
          std::exit(2);
        }
        if (holder) holder->Ask('u');
      }
      fs::remove(image);
      calls[mounted].push_back(static_cast<double>(counted.syscalls));
      cpu[mounted].push_back(counted.cpu);
      seconds[mounted].push_back(counted.seconds);
    }
  std::printf("Restore of a %llu MiB ext3 partition into free space, median of %d runs:\n",
              static_cast<unsigned long long>(o.megabytes), o.runs);
  const char* names[] = {"neighbour free (hold lacks nothing)", "neighbour mounted (hold lacks it throughout)"};
  for (int m = 0; m < 2; ++m)
    std::printf("  %-46s %10.0f system calls  %6.2f s CPU  %6.2f s\n", names[m], Median(calls[m]), Median(cpu[m]),
                Median(seconds[m]));
  std::printf("  ratio of system calls: %.3f (target: at most 1.2)\n", Median(calls[1]) / Median(calls[0]));
  std::printf("  ratio of CPU time:     %.3f\n", Median(cpu[1]) / Median(cpu[0]));
}

// The hold's claim of a partition let go, measured from outside: from the
// moment the other program's unmount returned to the moment the host's own
// exclusive open is refused.
void MeasureLetGos(const Options& o, const std::string& destination) {
  const std::string image = o.work + "/dest-letgo.img";
  Must("cp --sparse=always " + destination + " " + image);
  std::vector<double> delays, perTry;
  int within2 = 0, mountedAgain = 0;
  {
    LoopDisk loop(image);
    const std::string node = loop.Partition(1);
    Holder holder(node, o.work + "/held");
    setenv("STAVEMARK_DISKS", loop.device.c_str(), 1);
    const std::vector<uint8_t> zeros(512);
    for (int round = 0; round < o.letgos; ++round) {
      // After the first round, the host mounts the partition the moment the
      // last hold ended.
      if (const int64_t answer = holder.Ask('m'); answer != 1) {
        std::fprintf(stderr, "stvbench_hold: the partition did not mount after a hold's end: %s\n",
                     std::strerror(static_cast<int>(-answer)));
        continue;
      }
      if (round > 0) ++mountedAgain;
      const int counter = OpenSyscallCounter();
      SbInitInfo info{};
      info.size = sizeof info;
      sbHandle drive = nullptr;
      if (sbInitLib(&info) != SB_OK || sbOpenDrive(1, &drive) != SB_OK ||
          sbWriteDrive(drive, static_cast<uint32_t>(kPartStart + kNeighbourSectors + 8), 0, 1, zeros.data()) != SB_OK) {
        std::fprintf(stderr, "stvbench_hold: the hold did not begin\n");
        std::exit(2);
      }
      // The keeper's tries while it lacks the partition, one a millisecond:
      // its thread's system calls over a while, counted once it has ended.
      const int64_t counting = NowNs();
      if (counter >= 0) ::ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (counter >= 0) ::ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
      const double tries = (NowNs() - counting) / 1e6;
      const int64_t letGo = holder.Ask('u');
      int64_t claimed = 0;
      while (NowNs() - letGo < 2000000000) {
        const int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd < 0 && errno == EBUSY) {
          claimed = NowNs();
          break;
        }
        // Free still: let go at once, and not tried again at once, so
        // that the hold's own tries are seldom the ones refused.
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      const double ms = claimed ? (claimed - letGo) / 1e6 : 2000;
      delays.push_back(ms);
      if (claimed && ms <= 2.0) ++within2;
      sbInvalidateDrive(drive, nullptr);
      sbClose(drive);
      sbDoneLib();
      AloneAgain();
      uint64_t calls = 0;
      if (counter >= 0 && ::read(counter, &calls, sizeof calls) == sizeof calls && tries > 0)
        perTry.push_back(calls / tries);
      if (counter >= 0) ::close(counter);
    }
    // The next mount shows that the last hold let go.
    if (holder.Ask('m') == 1) {
      ++mountedAgain;
      holder.Ask('u');
    } else {
      std::fprintf(stderr, "stvbench_hold: the partition did not mount after the last hold's end\n");
    }
  }
  fs::remove(image);
  std::printf("Partition let go during a hold, claimed after (ms):");
  for (double d : delays) std::printf(" %.2f", d);
  std::printf("\n  within 2 ms: %d of %d (target: at least 8 of 10); median %.2f ms\n", within2,
              static_cast<int>(delays.size()), Median(delays));
  std::printf("  system calls a try of the keeper's, median: %.2f (target: at most 3)\n", Median(perTry));
  std::printf("  mounted at once after the hold's end: %d of %d (target: all)\n", mountedAgain, o.letgos);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--work") o.work = value();
    else if (a == "--runs") o.runs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--letgos") o.letgos = std::max(1, std::atoi(value().c_str()));
    else if (a == "--megabytes") o.megabytes = std::max<uint64_t>(16, std::strtoull(value().c_str(), nullptr, 10));
    else {
      std::fprintf(stderr, "usage: stvbench_hold [--work DIR] [--runs N] [--letgos N] [--megabytes N]\n");
      return 2;
    }
  }
  if (::geteuid() != 0) {
    std::fprintf(stderr, "stvbench_hold: loop devices and mounts need root\n");
    return 2;
  }
  const bool own = o.work.empty();
  if (own) o.work = Output("mktemp -d /tmp/stvbench-hold.XXXXXX");
  const std::string volume = o.work + "/part.ext3", source = o.work + "/src.img", archive = o.work + "/part";
  const std::string destination = o.work + "/dest.img", neighbour = o.work + "/neighbour.ext2";
  MakeExt3(volume, o.megabytes, o.work + "/fill");
  MakeDisk(source, o.megabytes + 2, o.megabytes * 2048, volume);
  if (InChild([&] { return Image(source, archive); }) != 0) return 2;
  Must("truncate -s 64M " + neighbour);
  Must("mke2fs -q -F -t ext2 " + neighbour);
  MakeDisk(destination, o.megabytes * 2 + 128, kNeighbourSectors, neighbour);
  CompareRestores(o, archive, destination);
  MeasureLetGos(o, destination);
  if (own) fs::remove_all(o.work);
  return 0;
}
