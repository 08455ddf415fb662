// Host fixtures of the fryzo tests over real block devices: loop devices
// and a loop disk of two partitions, the host's claim on a device, mounts
// made in a mount namespace of their own, a partition node the table lost,
// a loop device whose write-back fails, programs left running, a FUSE share
// whose server can be stopped, and volume calls bounded in time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fryzo/fryzo.h"
#include "platform/stvattach/state/mounts.h"
#include "tests/support/disk_image.h"
#include "tests/support/private_mounts.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace fryzo_test {

// How a Loop is set up: read-only (so that the kernel lets it be set over
// another file), or partition-scanning (losetup -P), whose table the kernel
// reads again when asked (BLKRRPART).
struct LoopOptions {
  bool read_only = false;
  bool scanned = false;
};

// A loop device over part of a file, detached (and unmounted) at the end.
class Loop {
 public:
  Loop(const std::string& file, uint64_t offset, uint64_t size, LoopOptions options = {}) {
    std::vector<std::string> argv = {"losetup", "-f", "--show", file};
    if (offset || size) argv.insert(argv.begin() + 1, {"-o", std::to_string(offset), "--sizelimit", std::to_string(size)});
    if (options.read_only) argv.insert(argv.begin() + 1, "-r");
    if (options.scanned) argv.insert(argv.begin() + 1, "-P");
    device_ = stvtest::run_checked(argv).out;
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
    // The kernel keeps the partitions an earlier user of the device added and
    // could not drop (one was still mounted in a mount namespace that was
    // going away): they go first, once they are free.
    if (!partitions_shown()) return;
    auto dropped = [&] {
      stvtest::run({"partx", "-d", device_});
      return !partitions_shown();
    };
    if (!stvtest::wait_until(dropped, std::chrono::seconds(10))) {
      stvtest::run({"losetup", "-d", device_});
      throw stvtest::FixtureError(device_ + " keeps partitions of an earlier user");
    }
  }
  ~Loop() {
    if (!mount_point_.empty()) stvtest::run({"umount", mount_point_});
    if (partitioned_) stvtest::run({"partx", "-d", device_});
    stvtest::run({"losetup", "-d", device_});
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  const std::string& device() const { return device_; }
  // Has the kernel add the partition devices of the table on the device
  // (by partx: a loop device not scanned has none, and a kernel built
  // without a table reader finds none on a scanned one); their nodes appear
  // in /dev.
  void add_partitions(int count) {
    // Those it shows already (of an older table) go first.
    stvtest::run({"partx", "-d", device_});
    stvtest::run_checked({"partx", "-a", device_});
    partitioned_ = true;
    for (int n = 1; n <= count; ++n)
      if (!stvtest::wait_until([&] { return std::filesystem::exists(partition(n)); }, std::chrono::seconds(5)))
        throw stvtest::FixtureError("no device node " + partition(n));
  }
  std::string partition(int number) const { return device_ + "p" + std::to_string(number); }
  // The kernel shows a partition of the device.
  bool partitions_shown() const {
    const std::string name = std::filesystem::path(device_).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block/" + name))
      if (entry.path().filename().string().rfind(name + "p", 0) == 0) return true;
    return false;
  }
  void mount(const std::string& folder) {
    std::filesystem::create_directories(folder);
    stvtest::run_checked({"mount", device_, folder});
    mount_point_ = folder;
  }

 private:
  std::string device_, mount_point_;
  bool partitioned_ = false;
};

// A disk image behind a loop device with its partition devices: partition 1
// FAT16 with a file on it, partition 2 ext2.
struct LoopDisk {
  explicit LoopDisk(const stvtest::TempDir& dir, bool scanned = false)
      : image(stvtest::make_disk(
            dir.file("disk.img"), 16 << 20,
            {{.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16,
                                                  .files = {stvtest::File("HELD.TXT", "held")}}},
             {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}}})),
        loop(image.path, 0, 0, {.scanned = scanned}) {
    loop.add_partitions(2);
  }
  stvtest::DiskImage image;
  Loop loop;
};

// A loop disk of two ext2 partitions with their devices, the image made at
// `image` (8 MiB): the hold cases' disk.
struct TwoExt2Partitions {
  static constexpr uint32_t kFirst = 2048, kSecond = 6144, kSize = 4096;  // sectors
  static void make(const std::string& image, std::optional<Loop>& loop) {
    const stvtest::DiskImage disk = stvtest::make_disk(image, 8 << 20, {
        {.start = kFirst, .size = kSize, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}},
        {.start = kSecond, .size = kSize, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}}});
    loop.emplace(disk.path, 0, 0);
    loop->add_partitions(2);
  }
};

// The host may claim the device now (an O_EXCL open, as mount, swapon and
// mkfs take it).
inline bool host_claims(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Within a few seconds: a tool of a test beside this one (losetup, partx,
// mount) may hold the device for a moment.
inline bool host_claims_soon(const std::string& node) {
  return stvtest::wait_until([&] { return host_claims(node); }, std::chrono::seconds(5),
                             std::chrono::milliseconds(10));
}

// The case's own mount namespace (see stvtest::PrivateMounts).
using stvtest::PrivateMounts;

// A loop device whose write-back fails for real, as a disk whose writes fail
// on the way to the platter: over a sparse file on a tmpfs of `room` bytes
// mounted in the case's folder, in a mount namespace of the case's own,
// and filled once `prepare` has made the file there. What the file held then
// still takes writes; a write into one of its holes fails when the kernel
// writes it back, and with it the next flush: the device's fsync answers
// EIO, ext4's fdatasync of a file whose data went there ENOSPC. But a
// write-back that begins in what the file holds and runs on into a hole is
// cut short there, and the loop driver takes a short write for done: a case
// that must fail writes where the page before is a hole too (hole()).
// Made only once a write of its own into a hole has failed to flush.
class FailingLoop {
 public:
  FailingLoop(const stvtest::TempDir& dir, uint64_t room, const std::function<void(const std::string& file)>& prepare,
              LoopOptions options = {})
      : tmpfs_(dir.file("full"), room), file_(tmpfs_.folder + "/disk.img") {
    prepare(file_);
    hole_ = find_hole();
    loop_.emplace(file_, 0, 0, options);
    fill();
    check();
  }
  FailingLoop(const FailingLoop&) = delete;
  FailingLoop& operator=(const FailingLoop&) = delete;

  Loop& loop() { return *loop_; }
  // A byte offset of the device at the start of a page that the file does
  // not hold, nor the page before it.
  uint64_t hole() const { return hole_; }

 private:
  // Unmounted at the end; its namespace is left after it.
  struct Tmpfs {
    Tmpfs(const std::string& at, uint64_t room) : folder(at) {
      std::filesystem::create_directories(folder);
      if (::mount("stvtest", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(room)).c_str()) != 0)
        throw stvtest::FixtureError("no tmpfs on " + folder + ": " + std::strerror(errno));
    }
    ~Tmpfs() { ::umount2(folder.c_str(), MNT_DETACH); }
    PrivateMounts mounts;
    std::string folder;
  };

  static off_t page() { return ::sysconf(_SC_PAGESIZE); }

  uint64_t find_hole() const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t end = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    off_t found = -1;
    for (off_t hole = fd >= 0 ? ::lseek(fd, 0, SEEK_HOLE) : -1; found < 0 && hole >= 0 && hole < end;) {
      off_t data = ::lseek(fd, hole, SEEK_DATA);
      if (data < 0) data = end;  // a hole to the end
      if (data - hole >= 2 * page()) found = hole + page();
      else hole = ::lseek(fd, data, SEEK_HOLE);
    }
    if (fd >= 0) ::close(fd);
    if (found < 0) throw stvtest::FixtureError(file_ + " has no hole of two pages to fail a write in");
    return static_cast<uint64_t>(found);
  }

  // Until the tmpfs has no page left.
  void fill() const {
    const std::string filler = tmpfs_.folder + "/fill";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::vector<char> zeros(1 << 16);
    while (fd >= 0 && ::write(fd, zeros.data(), zeros.size()) > 0) {
    }
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (error != ENOSPC) throw stvtest::FixtureError("filling the tmpfs in " + filler + ": " + std::strerror(error));
  }

  // A page written into the hole through the device fails to flush.
  void check() const {
    const int fd = ::open(loop_->device().c_str(), O_RDWR | O_CLOEXEC);
    const std::vector<char> zeros(page());
    const bool written = fd >= 0 && ::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(hole_)) == page();
    const int flushed = written ? (::fsync(fd) == 0 ? 0 : errno) : -1;
    if (fd >= 0) ::close(fd);
    if (flushed == EIO) return;
    throw stvtest::FixtureError(loop_->device() + " over a full tmpfs: " +
                                (flushed < 0 ? std::string("its write into a hole failed at once")
                                             : "its fsync after a write into a hole answered " +
                                                   std::string(flushed ? std::strerror(flushed) : "success")));
  }

  Tmpfs tmpfs_;
  std::string file_;
  uint64_t hole_ = 0;
  std::optional<Loop> loop_;
};

// A program left running on its own (see stvtest::Background).
using stvtest::Background;

// The start of a shell line run in a mount namespace of its own: it drops
// the copies of the mounts under the scratch root ($0; the line's own
// arguments follow as $1 ...) that the namespace
// took from this one, which other tests running beside this one may have
// made; kept, they would stay mounted here after those tests unmount them.
inline const std::string kDropCopiedMounts =
    "awk -v r=\"$0/\" 'index($5, r) == 1 {print $5}' /proc/self/mountinfo | sort -r | "
    "while read m; do umount -l \"$m\"; done; ";

inline std::string scratch_root(const stvtest::TempDir& dir) {
  return std::filesystem::path(dir.path()).parent_path().string();
}

// Mounts made by a process left running in a mount namespace of its own,
// and so nowhere else, until this ends: the shell line `mounts` (its
// arguments `args` are $1 ...) ends with a mount on `folder`, which is
// waited for. `root` is the scratch root (kDropCopiedMounts).
class NamespaceMount {
 public:
  NamespaceMount(const std::string& root, const std::string& folder, const std::string& mounts,
                 std::vector<std::string> args) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                     kDropCopiedMounts + mounts + " && exec sleep infinity", root};
    argv.insert(argv.end(), args.begin(), args.end());
    holder_.emplace(argv);
    const std::string table = "/proc/" + std::to_string(holder_->pid()) + "/mountinfo";
    auto mounted = [&] {
      std::ifstream in(table);
      for (std::string line; std::getline(in, line);)
        if (line.find(" " + folder + " ") != std::string::npos) return true;
      return false;
    };
    if (!stvtest::wait_until(mounted, std::chrono::seconds(10)))
      throw stvtest::FixtureError("the namespace's mount on " + folder + " did not appear");
  }
  // `node` (ext2) on `folder`.
  NamespaceMount(const std::string& root, const std::string& node, const std::string& folder)
      : NamespaceMount(root, folder, "mount -t ext2 \"$1\" \"$2\"", {node, folder}) {
    node_ = node;
  }
  // The namespace goes with its process, and its mounts a moment later: a
  // mounted node is waited for (bounded), so that what comes after finds it
  // free.
  ~NamespaceMount() {
    holder_.reset();
    if (!node_.empty()) stvtest::wait_until([&] { return host_claims(node_); }, std::chrono::seconds(10));
  }
  NamespaceMount(const NamespaceMount&) = delete;
  NamespaceMount& operator=(const NamespaceMount&) = delete;

 private:
  std::optional<Background> holder_;
  std::string node_;
};

// `node` mounted (read-only unless `writable`) by a process in a mount
// namespace of its own, until this ends. `folder` lies in a scratch folder,
// whose parent is the scratch root.
class MountedElsewhere : public NamespaceMount {
 public:
  MountedElsewhere(const std::string& node, const std::string& folder, bool writable = false)
      : NamespaceMount(std::filesystem::path(folder).parent_path().parent_path().string(), folder,
                       writable ? "mount \"$1\" \"$2\"" : "mount -o ro \"$1\" \"$2\"", {node, folder}) {}
};

// Until no ext file system of `node` is mounted anywhere (the kernel drops
// its /sys folder with its last mount), bounded.
inline bool unmounted_everywhere(const std::string& node) {
  const std::string folder = "/sys/fs/ext4/" + std::filesystem::path(node).filename().string();
  return stvtest::wait_until([&] { return !std::filesystem::exists(folder); }, std::chrono::seconds(10),
                             std::chrono::milliseconds(1));
}

// Partition `number` dropped from the table of `loop` while the kernel keeps
// its node (it is not told): a device the kernel shows over what the table
// calls free space.
inline void lose_from_the_table(const Loop& loop, int number) {
  stvtest::run_checked(
      {"sfdisk", "-q", "--no-reread", "--no-tell-kernel", "--delete", loop.device(), std::to_string(number)});
}

// A FUSE file system whose server can be stopped, as a share whose server no
// longer answers: fusefat over a FAT image. The kernel keeps no name or
// attribute of it (timeouts of 0), so any look-up of one of its files waits
// for the server. Unmounted (lazily) at the end.
class FuseShare {
 public:
  FuseShare(const std::string& image, const std::string& folder)
      : folder_((std::filesystem::create_directories(folder), folder)),
        server_({"fusefat", "-f", "-o", "rw+,entry_timeout=0,negative_timeout=0,attr_timeout=0", image, folder}) {
    if (!stvtest::wait_until([&] { return mounted(); }, std::chrono::seconds(10)))
      throw stvtest::FixtureError("fusefat did not mount " + image + " on " + folder);
  }
  ~FuseShare() {
    ::kill(server_.pid(), SIGCONT);
    ::umount2(folder_.c_str(), MNT_DETACH);
  }
  const std::string& folder() const { return folder_; }

  // The server stopped while this lives. Declare it after everything that
  // uses the share, so that it goes on again before they are taken down.
  class Stopped {
   public:
    explicit Stopped(pid_t server) : server_(server) { ::kill(server_, SIGSTOP); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume() { ::kill(server_, SIGCONT); }

   private:
    pid_t server_;
  };
  pid_t server() const { return server_.pid(); }

 private:
  bool mounted() const {
    for (const stvattach::MountEntry& m : stvattach::mount_table())
      if (m.point == folder_ && m.type == "fuse.fusefat") return true;
    return false;
  }

  std::string folder_;
  Background server_;
};

// Runs `calls` on a thread of their own; true when they are over within
// `bound`. Past it, `release` ends what they wait on and they are waited
// for: a hang fails the test instead of holding it for good.
inline bool over_within(std::chrono::seconds bound, const std::function<void()>& calls, const std::function<void()>& release) {
  std::future<void> done = std::async(std::launch::async, calls);
  if (done.wait_for(bound) == std::future_status::ready) {
    done.get();
    return true;
  }
  release();
  done.get();
  return false;
}

// The files a volume's opened-files call lists, as (process, name) pairs.
using OpenedFiles = std::vector<std::pair<uint32_t, std::u16string>>;
inline OpenedFiles opened_files(sbHandle volume) {
  uint32_t size = 0;
  EXPECT_EQ(sbGetVolumeOpenedFiles(volume, &size, nullptr), SB_OK);
  if (size == 0) return {};
  std::vector<uint8_t> block(size);
  EXPECT_EQ(sbGetVolumeOpenedFiles(volume, &size, block.data()), SB_OK);
  auto u16 = [&](size_t at) { return at + 1 < size ? static_cast<char16_t>(block[at] | block[at + 1] << 8) : u'\0'; };
  auto u32 = [&](size_t at) { return at + 3 < size ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : 0u; };
  OpenedFiles files;
  size_t at = 4;
  for (uint32_t entry = 0, count = u32(0); entry < count && at + 4 <= size; ++entry) {
    uint32_t pid = u32(at);
    at += 4;
    // Names end with a 0, the list of one process with an empty name.
    while (u16(at)) {
      std::u16string name;
      for (; u16(at); at += 2) name += u16(at);
      files.emplace_back(pid, name);
      at += 2;
    }
    at += 2;
  }
  return files;
}

inline std::u16string utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The volume's opened files once no device node is among them, allowing a
// few seconds for a tool of a test running beside this one that holds the
// volume's loop device for a moment (losetup opens every loop device to
// compare its backing file). For cases where no node holder is expected.
inline OpenedFiles opened_files_settled(sbHandle volume) {
  OpenedFiles files;
  auto node = [](const std::pair<uint32_t, std::u16string>& entry) { return entry.second.rfind(u"/dev/", 0) == 0; };
  stvtest::wait_until(
      [&] {
        files = opened_files(volume);
        return std::none_of(files.begin(), files.end(), node);
      },
      std::chrono::seconds(3));
  return files;
}

// Takes the exclusive lock of `volume`, allowing a few seconds for a tool of
// a test running beside this one (losetup, partx, mount looking over the
// loop devices) that holds the volume's node or its disk's for a moment: the
// library rightly refuses the lock while it does. On failure, says who held
// the volume last.
inline ::testing::AssertionResult locks_soon(sbHandle volume) {
  uint32_t answer = 0;
  if (stvtest::wait_until([&] { return (answer = sbLockVolume(volume, SB_LOCK_EXCLUSIVE)) == SB_OK; },
                          std::chrono::seconds(5)))
    return ::testing::AssertionSuccess();
  ::testing::AssertionResult failed = ::testing::AssertionFailure() << "the lock answered " << answer << "; held by:";
  for (const auto& [pid, name] : opened_files(volume)) {
    std::string command;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/cmdline"), command);
    std::replace(command.begin(), command.end(), '\0', ' ');
    failed << " [" << pid << " " << command << ": " << std::string(name.begin(), name.end()) << "]";
  }
  return failed;
}

}  // namespace fryzo_test
