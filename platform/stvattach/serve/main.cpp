// main.cpp --- stvattach-serve: serves one archive partition as a read-only drive
//
// Started by the library's attach call, in a session of its own:
//   stvattach-serve ID LETTERS ITEM BEFORE AFTER
// (ID the device slot, LETTERS the drive mask of its one letter, ITEM the
// archive item, BEFORE and AFTER the archive's name parts in UTF-8). The
// password, when there is one, arrives on standard input, which the caller
// closes; the outcome leaves as one line "<error number>" on descriptor 3.
//
// Notes:
// - The helper forks once after reading its input and the first process
//   ends at once, so the caller never keeps a child that outlives its call.
// - Everything is checked, opened and read through before the first mount;
//   on any failure what was mounted is unmounted before the answer goes out.
// - The partition file is served on a thread of its own while the main
//   thread mounts the file system over it and then waits for SIGTERM, SIGINT
//   or SIGHUP; the serving thread raises SIGTERM when the file is unmounted
//   from outside.
// - Every other wait has an end: a mount program or a serving thread that
//   does not finish in time fails the helper instead of holding its caller.
// - Mounts go through the folders held since they were checked: FUSE and
//   the mount programs get /proc/self/fd paths of them and of the partition
//   file, never a path of the state that could be looked up again.
// - The helper keeps no descriptor of its caller's beyond its input and its
//   answer (it outlives the call), and a program it starts gets only its
//   standard streams and what is passed to it (passed_descriptors.h).
// - The mount tool's process that serves the drive is the one its start
//   leaves running: this helper takes the orphans of what it starts, so that
//   process is its child, known by pid and start time in the entry. The
//   tool's process group ends with the drive, and with a failed attach,
//   stopped or not.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generic/partition_info.h"
#include "platform/stvattach/serve/archive_partition.h"
#include "platform/stvattach/serve/ntfs_mount.h"
#include "platform/stvattach/serve/partition_file.h"
#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/owned_folder.h"
#include "platform/stvattach/state/passed_descriptors.h"
#include "platform/stvattach/state/processes.h"
#include "platform/stvattach/stvattach.h"
#include "platform/win32/codepage.h"

extern char** environ;

namespace {

constexpr int kStatusFd = 3;
// A longer input is refused rather than cut.
constexpr size_t kPasswordLimit = VB_PASSWORD_LIMIT;

// A failure leaves the descriptor open: it closes when the process ends, so
// the caller learns the outcome only once nothing of this helper is left.
void Report(uint32_t result) {
  const std::string line = std::to_string(result) + "\n";
  (void)!::write(kStatusFd, line.data(), line.size());
  if (result == VB_OK) ::close(kStatusFd);
}

bool ReadNumber(const char* text, uint32_t& value) {
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != 0 || v > UINT32_MAX || *text == '-') return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Reads standard input to its end; false when it holds more than the limit.
bool ReadPassword(std::vector<uint8_t>& password) {
  password.reserve(kPasswordLimit + 1);  // never reallocated: no stray copy stays in freed memory
  uint8_t buffer[256];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (password.size() + static_cast<size_t>(n) > kPasswordLimit) {
      explicit_bzero(buffer, sizeof buffer);
      return false;
    }
    password.insert(password.end(), buffer, buffer + n);
  }
  explicit_bzero(buffer, sizeof buffer);
  return true;
}

// Tests make the helper wait once the partition file is mounted, until they
// close the FIFO STVATTACH_TEST_PAUSE names: they change the state meanwhile.
void TestPause() {
  const char* fifo = std::getenv("STVATTACH_TEST_PAUSE");
  if (std::getenv("STAVEMARK_TEST") == nullptr || fifo == nullptr) return;
  const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
  char byte = 0;
  while (fd >= 0 && (::read(fd, &byte, 1) > 0 || errno == EINTR)) {
  }
  if (fd >= 0) ::close(fd);
}

// How long the steps that talk to FUSE may take before the helper gives up.
constexpr int kMountSeconds = 120;
constexpr int kServerEndSeconds = 20;
// How long the drive's server may take to end by itself once the drive is
// unmounted, before its process group is killed (the library waits longer
// for this helper).
constexpr int kToolEndSeconds = 5;

// Runs the file system's own mount program read-only over the partition file
// (the handle `partition`) on the folder `name` in the held folder `parent`,
// for this user alone:
// no device, set-id or program of the archive counts, and its files show as
// the user's without others' rights. The options hold nothing of a path.
bool MountFileSystem(uint8_t kind, int partition, int parent, const std::string& name) {
  const std::string owner = ",uid=" + std::to_string(::getuid()) + ",gid=" + std::to_string(::getgid()) + ",umask=077";
  const std::string flags = "ro,nosuid,nodev,noexec";
  const stvattach::PassedDescriptors passed({partition, parent});
  if (!passed.ok()) return false;
  const std::string file = stvattach::PassedDescriptors::path(0),
                    point = stvattach::PassedDescriptors::path(1) + "/" + name;
  if (kind == volcore::kFsNtfs) {
    // Its defaults add allow_other. Its mount is made for it: it would give
    // the partition file's path as the source.
    return stvattach::MountNtfs({"ntfs-3g", "-o", flags + owner + ",no_def_opts", file, point}, passed, parent,
                                name, flags + ",default_permissions,fsname=" + stvattach::kDriveMountSource,
                                kMountSeconds);
  }
  std::string tool = "fusefat", option = "-o",
              options = flags + owner + ",subtype=fusefat,fsname=" + stvattach::kDriveMountSource, source = file,
              target = point;
  char* argv[] = {tool.data(), option.data(), options.data(), source.data(), target.data(), nullptr};
  // The tool serves the drive after this process has ended, with the signals
  // of its own; in a group of its own, so that what a failure leaves can go.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  pid_t child = 0;
  const bool spawned =
      passed.add_to(&actions) && posix_spawnp(&child, tool.c_str(), &actions, &attributes, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!spawned) return false;
  int status = 0;
  const bool up = stvattach::reap(child, kMountSeconds, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!up) ::kill(-child, SIGKILL);
  return up;
}

// Ends the process group of `tool` (a child of this helper) once it has had
// `graceSeconds` to end by itself, and waits for it.
void EndTool(const stvattach::ProcessId& tool, int graceSeconds) {
  // A child not yet waited for keeps its pid.
  if (const std::optional<stvattach::HeldProcess> held = stvattach::HeldProcess::open(tool))
    held->end_group(graceSeconds);
  stvattach::reap(static_cast<pid_t>(tool.pid), kToolEndSeconds);
}

// The process the mount tool left serving the drive: the one running child
// of this helper once the process it started has ended. None when there is
// not exactly one.
std::optional<stvattach::ProcessId> DriveServer() {
  std::optional<stvattach::ProcessId> server;
  int count = 0;
  for (const stvattach::ProcessId& child : stvattach::children())
    if (stvattach::running(child)) server = child, ++count;
  return count == 1 ? server : std::nullopt;
}

// Waits a bounded time for the serving thread; a thread that does not end
// takes the process with it (its FUSE connection goes with the process).
void EndServer(std::thread& server, std::future<void>& ended, uint32_t failure) {
  if (ended.wait_for(std::chrono::seconds(kServerEndSeconds)) != std::future_status::ready) {
    if (failure != VB_OK) Report(failure);
    _exit(1);
  }
  server.join();
}

int Serve(uint32_t id, uint32_t letters, uint32_t item, const std::u16string& before, const std::u16string& after,
          std::vector<uint8_t>& password) {
  const char letter = stvattach::first_letter(letters);
  // The mount tools leave their serving process behind as an orphan: it comes here.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    Report(VB_ERROR_NOT_READY);
    return 1;
  }
  stvattach::ArchivePartition partition;
  if (const uint32_t r = partition.Open(before, after, item, password)) {
    Report(r);
    return 1;
  }
  // Mounted only on folders of the user's alone, used through their handles.
  const stvattach::OwnedFolder state = stvattach::open_state(false);
  const stvattach::OwnedFolder files = state.sub("files", true), drives = state.sub("drives", true);
  const std::string fileName = std::to_string(id), driveName(1, letter);
  const stvattach::OwnedFolder fileFolder = files.sub(fileName, true);
  const stvattach::OwnedFolder driveFolder = drives.sub(driveName, true);
  if (!fileFolder.ok() || !driveFolder.ok()) {
    Report(VB_ERROR_ACCESS_DENIED);
    return 1;
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  stvattach::PartitionFile file(partition);
  if (!file.Mount(files.fd(), fileName)) {
    Report(VB_ERROR_NOT_READY);
    return 1;
  }
  std::promise<void> serving;
  std::future<void> ended = serving.get_future();
  std::thread server([&file, &serving] {
    file.Serve();
    serving.set_value();
    ::kill(::getpid(), SIGTERM);
  });
  TestPause();
  // Opened in the mount on the files folder's handle: the file this helper serves.
  const int partitionFd = ::openat(files.fd(), (fileName + "/partition").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool up = partitionFd >= 0 && MountFileSystem(partition.kind(), partitionFd, drives.fd(), driveName);
  if (partitionFd >= 0) ::close(partitionFd);
  const std::optional<stvattach::MountEntry> drive = stvattach::mount_on(drives.fd(), driveName);
  const bool ours = drive && drive->source == stvattach::kDriveMountSource;
  const std::optional<stvattach::ProcessId> driveServer = DriveServer();
  const stvattach::ProcessId self = stvattach::this_process();
  // Where its processes can be told gone: from these namespaces only.
  const std::optional<stvattach::Namespaces> namespaces = stvattach::this_namespaces();
  stvattach::AttachedDisk entry{.id = id, .letters = letters, .bytes = partition.bytes(), .kind = partition.kind(),
                                .label = partition.label(), .helper = self.pid, .helperStart = self.start,
                                .server = driveServer ? driveServer->pid : 0,
                                .serverStart = driveServer ? driveServer->start : 0,
                                .fileMount = file.mount().device, .driveMount = ours ? drive->device : "",
                                .pidNamespace = namespaces ? namespaces->pid : 0,
                                .mountNamespace = namespaces ? namespaces->mount : 0};
  if (!up || !ours || !driveServer || self.start == 0 || !namespaces || !stvattach::write_entry(state, entry)) {
    if (ours) stvattach::unmount(drives.fd(), driveName, *drive, true);
    // Whatever the tool left running goes with it, now.
    for (const stvattach::ProcessId& child : stvattach::children()) EndTool(child, 0);
    file.Unmount();
    EndServer(server, ended, VB_ERROR_NOT_READY);
    Report(VB_ERROR_NOT_READY);
    return 1;
  }
  Report(VB_OK);
  int signal = 0;
  while (sigwait(&stop, &signal) != 0) {
  }
  // Ended without a detach first: the drive must not outlive the file it reads.
  stvattach::unmount(drives.fd(), driveName, *drive, true);
  // A server whose drive is gone ends by itself; a stopped one does not.
  EndTool(*driveServer, kToolEndSeconds);
  file.Unmount();
  EndServer(server, ended, VB_OK);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever else the caller left open would stay open as long as the drive.
  if (::close_range(kStatusFd + 1, ~0U, 0) != 0 || ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC) != 0) return 2;
  uint32_t id = 0, letters = 0, item = 0;
  std::vector<uint8_t> password;
  const bool passwordRead = ReadPassword(password);
  ::close(0);
  ::open("/dev/null", O_RDONLY);
  if (argc != 6 || !ReadNumber(argv[1], id) || !ReadNumber(argv[2], letters) || !ReadNumber(argv[3], item) ||
      stvattach::first_letter(letters) < 'C' || !passwordRead) {
    explicit_bzero(password.data(), password.size());
    Report(VB_ERROR_INVALID_PARAMETER);
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    explicit_bzero(password.data(), password.size());
    Report(VB_ERROR_NOT_READY);
    return 1;
  }
  if (child > 0) {
    explicit_bzero(password.data(), password.size());
    _exit(0);
  }
  return Serve(id, letters, item, win32::Utf8ToWide(argv[4]), win32::Utf8ToWide(argv[5]), password);
}
