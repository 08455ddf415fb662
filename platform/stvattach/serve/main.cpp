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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include "platform/stvattach/serve/partition_file.h"
#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/owned_folder.h"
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

// How long the steps that talk to FUSE may take before the helper gives up.
constexpr int kMountSeconds = 120;
constexpr int kServerEndSeconds = 20;

// fuse option values take a comma only escaped.
std::string OptionValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Runs the file system's own mount program read-only over the partition file,
// for this user alone: no device, set-id or program of the archive counts,
// and its files show as the user's without others' rights.
bool MountFileSystem(uint8_t kind, const std::string& file, const std::string& folder) {
  const std::string owner = ",uid=" + std::to_string(::getuid()) + ",gid=" + std::to_string(::getgid()) + ",umask=077";
  std::string tool, options = "ro,nosuid,nodev,noexec" + owner;
  if (kind == volcore::kFsNtfs) {
    tool = "ntfs-3g";
    // Its defaults add allow_other.
    options += ",no_def_opts";
  } else {
    tool = "fusefat";
    // The source in the mount table ties the drive to its partition file.
    options += ",subtype=fusefat,fsname=" + OptionValue(file);
  }
  char option[] = "-o";
  std::string source = file, target = folder;
  char* argv[] = {tool.data(), option, options.data(), source.data(), target.data(), nullptr};
  // The tool serves the drive after this process has ended, with the signals of its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, tool.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  int status = 0;
  return stvattach::reap(child, kMountSeconds, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  stvattach::ArchivePartition partition;
  if (const uint32_t r = partition.Open(before, after, item, password)) {
    Report(r);
    return 1;
  }
  // Mounted only on folders of the user's alone, found through their handles.
  const stvattach::OwnedFolder state = stvattach::open_state(false);
  const stvattach::OwnedFolder files = state.sub("files", true), drives = state.sub("drives", true);
  const stvattach::OwnedFolder fileFolder = files.sub(std::to_string(id), true);
  const stvattach::OwnedFolder driveFolder = drives.sub(std::string(1, letter), true);
  const std::string filePoint = fileFolder.path(), drivePoint = driveFolder.path();
  if (!fileFolder.ok() || !driveFolder.ok() || filePoint.empty() || drivePoint.empty()) {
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
  if (!file.Mount(filePoint)) {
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
  const std::string partitionFile = filePoint + "/partition";
  const bool up = MountFileSystem(partition.kind(), partitionFile, drivePoint);
  const std::optional<stvattach::MountEntry> drive = stvattach::mount_at(drivePoint);
  const bool ours = drive && drive->source == partitionFile;
  stvattach::AttachedDisk entry{.id = id, .letters = letters, .bytes = partition.bytes(), .kind = partition.kind(),
                                .label = partition.label(), .helper = ::getpid(),
                                .fileMount = file.mount().device, .driveMount = ours ? drive->device : ""};
  if (!up || !ours || !stvattach::write_entry(entry)) {
    if (ours) stvattach::unmount(*drive, true);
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
  stvattach::unmount(*drive, true);
  file.Unmount();
  EndServer(server, ended, VB_OK);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC) != 0) return 2;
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
