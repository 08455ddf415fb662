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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "generic/partition_info.h"
#include "platform/stvattach/serve/archive_partition.h"
#include "platform/stvattach/serve/partition_file.h"
#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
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

// Runs the file system's own mount program read-only over the partition file.
bool MountFileSystem(uint8_t kind, const std::string& file, const std::string& folder) {
  char tool[16];
  std::strcpy(tool, kind == volcore::kFsNtfs ? "ntfs-3g" : "fusefat");
  char option[] = "-o";
  char readOnly[] = "ro";
  std::string source = file, target = folder;
  char* argv[] = {tool, option, readOnly, source.data(), target.data(), nullptr};
  // The tool serves the drive after this process has ended, with the signals of its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, tool, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stvattach::is_mounted(folder);
}

int Serve(uint32_t id, uint32_t letters, uint32_t item, const std::u16string& before, const std::u16string& after,
          std::vector<uint8_t>& password) {
  const char letter = stvattach::first_letter(letters);
  stvattach::ArchivePartition partition;
  if (const uint32_t r = partition.Open(before, after, item, password)) {
    Report(r);
    return 1;
  }
  const std::string fileFolder = stvattach::file_folder(id), driveFolder = stvattach::drive_folder(letter);
  ::mkdir(stvattach::files_folder().c_str(), 0700);
  ::mkdir(stvattach::drives_folder().c_str(), 0700);
  ::mkdir(fileFolder.c_str(), 0700);
  ::mkdir(driveFolder.c_str(), 0700);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  stvattach::PartitionFile file(partition);
  if (!file.Mount(fileFolder)) {
    Report(VB_ERROR_NOT_READY);
    return 1;
  }
  std::thread server([&file] {
    file.Serve();
    ::kill(::getpid(), SIGTERM);
  });
  stvattach::AttachedDisk entry{.id = id, .letters = letters, .bytes = partition.bytes(), .kind = partition.kind(),
                                .label = partition.label(), .helper = ::getpid()};
  const bool up = MountFileSystem(partition.kind(), stvattach::partition_file(id), driveFolder);
  if (!up || !stvattach::write_entry(entry)) {
    if (up) stvattach::unmount(driveFolder, true);
    file.Unmount();
    server.join();
    Report(VB_ERROR_NOT_READY);
    return 1;
  }
  Report(VB_OK);
  int signal = 0;
  while (sigwait(&stop, &signal) != 0) {
  }
  // Ended without a detach first: the drive must not outlive the file it reads.
  stvattach::unmount(driveFolder, true);
  file.Unmount();
  server.join();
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
