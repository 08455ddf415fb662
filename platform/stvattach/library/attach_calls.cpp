// attach_calls.cpp --- initialising, attaching and detaching
//
// Notes:
// - Calls of every process that uses the library are serialised by a lock
//   file in the state folder: the slot, the letter and the entry of one
//   attach or detach are never seen half-made by another.
// - The helper is started with an argument array (no shell) in a session of
//   its own; the password reaches it on its standard input only and this
//   side keeps no copy of it.
// - A write to the helper's input can meet a helper that already ended:
//   SIGPIPE is held off for that write, so it fails instead of ending the
//   program.
// - No wait is without an end: the lock, the helper's answer and its end are
//   given up after a bounded time, with an error.
// - A mount is only removed after the mount table shows it is ours, by its
//   source and device, found on the state's folders through their handles
//   (mounts.h).
// - The helper and the mount tool serving a drive are known by pid and start
//   time (processes.h), and only signalled once checked to be that drive's
//   (drive_processes.h): a process that took the pid of one that ended, or
//   any other an entry names, is never signalled, and a drive whose helper
//   or server is not its own goes at the next init as a dead one.
// - A drive whose processes cannot be checked from where the call runs
//   (another pid or mount namespace than its helper's, descriptors that
//   cannot be read) is none of init's to judge and unplug's to take: its
//   entry, mounts and folders stay as they are. Removing a folder that is a
//   mount point elsewhere would detach that mount there too.
// - Unplug ends the drive's FUSE connections itself: a mount namespace made
//   after the attach holds copies of its mounts, which would keep them, and
//   their servers, up after every unmount here. A connection is only ended
//   when the drive's checked helper or server holds it connected. Any other
//   mount on the drive's folders counts as ended only when the kernel says
//   its connection has (fuse_connection.h), so a drive whose helper or
//   server ended (or both) unplugs, what of it still runs being checked and
//   ended as always; one the kernel does not say ended (a copied entry names
//   another drive's, a mount made there by hand may have been given the
//   number of the drive's ended one, its server may hide from /proc) leaves
//   the drive as it is. Init judges a dead drive's mounts the same way: it
//   never takes what unplug left.
// - The helper gets its input, its answer pipe and /dev/null, nothing else
//   of the caller's: it outlives the call, and a descriptor it kept (a
//   captured output's pipe) would stay open as long as the drive.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/drive_processes.h"
#include "platform/stvattach/state/fuse_connection.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/owned_folder.h"
#include "platform/stvattach/state/passed_descriptors.h"
#include "platform/stvattach/state/processes.h"
#include "platform/stvattach/stvattach.h"
#include "platform/win32/codepage.h"
#include "platform/win32/volumes.h"

extern char** environ;

namespace stvattach {

namespace {

uint32_t get32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// How long the helper may take to answer (it reads the archive and mounts
// two file systems), and how long a call waits for another's lock.
constexpr int kHelperAnswerSeconds = 180;
constexpr int kLockSeconds = kHelperAnswerSeconds + 60;
// How long a drive's server may take to end by itself once its drive is
// unmounted, before its process group is killed.
constexpr int kServerEndSeconds = 5;

void Pause() {
  const timespec step{0, 20 * 1000 * 1000};
  nanosleep(&step, nullptr);
}

// Holds the state folder's lock file for the life of the object.
class StateLock {
 public:
  explicit StateLock(const OwnedFolder& state) {
    const int fd = ::openat(state.fd(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0) return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
      ::close(fd);
      return;
    }
    const time_t end = time(nullptr) + kLockSeconds;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || time(nullptr) >= end) {
        ::close(fd);
        result_ = VB_ERROR_NOT_READY;
        return;
      }
      Pause();
    }
    fd_ = fd;
    result_ = VB_OK;
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // VB_OK when held, else why not.
  uint32_t result() const { return result_; }

 private:
  int fd_ = -1;
  uint32_t result_ = VB_ERROR_ACCESS_DENIED;
};

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string folder = end > start ? rest.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// The helper beside the running program, else the one the build made.
std::string HelperPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "stvattach-serve";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return STVATTACH_BUILT_HELPER;
}

// How long the helper may take to end once told to, and once killed.
constexpr int kHelperEndSeconds = 10;

// Ends the helper and waits until it has gone (it is no child of ours).
void EndHelper(const HeldProcess& helper) {
  if (!helper.signal(SIGTERM) || helper.wait_end(kHelperEndSeconds)) return;
  if (helper.signal(SIGKILL)) helper.wait_end(kHelperEndSeconds);
}

// The mounts a device's entry stands for, as the helper made them: on
// drives/<letter> and files/<id>, with these sources and devices.
MountEntry DriveMount(const AttachedDisk& disk) { return {.device = disk.driveMount, .source = kDriveMountSource}; }
MountEntry FileMount(const AttachedDisk& disk) { return {.device = disk.fileMount, .source = kFileMountSource}; }

// Whether the topmost mount on `name` in `folder` is the one `expected` names.
bool MountedAs(const OwnedFolder& folder, const std::string& name, const MountEntry& expected) {
  const std::optional<MountEntry> m = mount_on(folder.fd(), name);
  return m && is_mount_of(*m, expected);
}

// The FUSE connections `process` serves: none when there is no such process
// or they cannot be read; unset when it runs and the kernel does not name
// them (before Linux 6.16), where its being the drive's checked process must
// do.
std::optional<std::vector<uint64_t>> Served(const std::optional<HeldProcess>& process) {
  const std::optional<FuseServed> served = process ? process->fuse_connections() : std::nullopt;
  if (!served) return std::vector<uint64_t>{};
  if (!served->named && process->running()) return std::nullopt;
  return served->connections;
}

// The FUSE connections of a device's drive and partition file, judged while
// their mounts were there: the partition file's is its helper's own, the
// drive's its server's. Unplug and init both go by this judgement.
struct DeviceConnections {
  FuseConnection drive, file;
  // Whether a mount on the device's folders is neither its own nor ended: the
  // device is not the call's to take away.
  bool foreign() const { return drive.foreign() || file.foreign(); }
};

DeviceConnections Connections(const OwnedFolder& state, const AttachedDisk& disk, const DriveProcesses& processes) {
  const OwnedFolder drives = state.sub("drives", false), files = state.sub("files", false);
  return {.drive = FuseConnection(drives.fd(), std::string(1, first_letter(disk.letters)), DriveMount(disk),
                                  Served(processes.server)),
          .file = FuseConnection(files.fd(), std::to_string(disk.id), FileMount(disk), Served(processes.helper))};
}

// Takes the device's drive, partition file and entry away, ending only those
// of its processes `processes` holds: what else the entry names is left alone.
// The `connections` given end first.
void RemoveDevice(const OwnedFolder& state, const AttachedDisk& disk, const DriveProcesses& processes,
                  const DeviceConnections* connections = nullptr) {
  const char letter = first_letter(disk.letters);
  const OwnedFolder drives = state.sub("drives", false), files = state.sub("files", false);
  if (connections != nullptr) {
    connections->drive.abort();
    connections->file.abort();
  }
  // The helper ends the drive's server itself; one whose helper is gone
  // ends once its drive is (unless files of it are still open), else it is
  // killed, stopped or not.
  if (processes.helper) EndHelper(*processes.helper);
  if (letter != 0) unmount(drives.fd(), std::string(1, letter), DriveMount(disk), true);
  if (processes.server) processes.server->end_group(kServerEndSeconds);
  if (letter != 0) drives.remove_sub(std::string(1, letter));
  unmount(files.fd(), std::to_string(disk.id), FileMount(disk), true);
  files.remove_sub(std::to_string(disk.id));
  remove_entry(disk.id);
}

// Mounts of the helpers' kinds on the state's folders that no entry stands
// for: left by a helper that ended between mounting and writing its entry.
void RemoveOrphans(const OwnedFolder& state, const std::vector<AttachedDisk>& live) {
  // Drives before the files they read.
  for (const bool drives : {true, false}) {
    const OwnedFolder folder = state.sub(drives ? "drives" : "files", false);
    for (const std::string& name : folder.names()) {
      const auto Kept = [&](const MountEntry& m) {
        return std::any_of(live.begin(), live.end(), [&](const AttachedDisk& d) {
          const bool here = drives ? name == std::string(1, first_letter(d.letters)) : name == std::to_string(d.id);
          return here && is_mount_of(m, drives ? DriveMount(d) : FileMount(d));
        });
      };
      // The topmost first, then what lies under it.
      bool removed = false;
      for (int i = 0; i < 8; ++i) {
        const std::optional<MountEntry> m = mount_on(folder.fd(), name);
        if (!m || !is_attach_mount(*m) || Kept(*m) || !unmount(folder.fd(), name, *m, true)) break;
        removed = true;
      }
      if (removed) folder.remove_sub(name);
    }
  }
}

// A name part: not null, and its terminator within the limit.
bool NamePart(const char16_t* name, std::u16string& out) {
  if (name == nullptr) return false;
  for (uint32_t i = 0; i <= VB_NAME_PART_LIMIT; ++i) {
    if (name[i] == 0) {
      out.assign(name, i);
      return true;
    }
  }
  return false;
}

bool OneLetterFromC(uint32_t mask) {
  return mask != 0 && (mask & (mask - 1)) == 0 && (mask & 0x3FFFFFCu) == mask;
}

// Writes all of `bytes` to `fd` with SIGPIPE held off on this thread.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool ok = true;
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes += n, size -= static_cast<size_t>(n);
  }
  if (!ok) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// Starts the helper `program` in a session of its own, with the pipe end
// `input` as its standard input, /dev/null as its output and the pipe end
// `status` as descriptor 3 (its answer); false when it could not start.
bool SpawnHelper(const std::string& program, char* const argv[], int input, int status, pid_t& child) {
  // Above the standard streams, so its move to 0 never lands on itself.
  const int childInput = ::fcntl(input, F_DUPFD_CLOEXEC, 3);
  const PassedDescriptors answer({status});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool ready = childInput >= 0 && answer.ok() && posix_spawn_file_actions_adddup2(&actions, childInput, 0) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                     answer.add_to(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const bool spawned = ready && posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (childInput >= 0) ::close(childInput);
  return spawned;
}

// Starts the helper and answers what it reports.
uint32_t StartHelper(uint32_t id, uint32_t letters, uint32_t item, const std::u16string& before,
                     const std::u16string& after, const uint8_t* password, uint32_t passwordLength) {
  int input[2], status[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return VB_ERROR_NOT_READY;
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(input[0]), ::close(input[1]);
    return VB_ERROR_NOT_READY;
  }
  std::string program = HelperPath(), slot = std::to_string(id), mask = std::to_string(letters),
              index = std::to_string(item), first = win32::WideToUtf8(before), last = win32::WideToUtf8(after);
  char* argv[] = {program.data(), slot.data(), mask.data(), index.data(), first.data(), last.data(), nullptr};
  pid_t child = 0;
  const bool spawned = SpawnHelper(program, argv, input[0], status[1], child);
  ::close(input[0]), ::close(status[1]);
  if (!spawned) {
    ::close(input[1]), ::close(status[0]);
    return VB_ERROR_NOT_READY;
  }
  if (passwordLength > 0) WriteAll(input[1], password, passwordLength);
  ::close(input[1]);
  // The first process ends once it has read its input; the one it leaves
  // answers. Past the time, both go (they share the session's group).
  const bool started = reap(child, 30);
  std::string answer;
  char buffer[32];
  const time_t deadline = time(nullptr) + kHelperAnswerSeconds;
  bool timedOut = !started;
  while (!timedOut) {
    const time_t now = time(nullptr);
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    pollfd wait{status[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<time_t>(deadline - now, 1)) * 1000);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(status[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() > 64) break;
  }
  if (timedOut) {
    ::kill(-child, SIGKILL);
    ::close(status[0]);
    return VB_ERROR_NOT_READY;
  }
  ::close(status[0]);
  if (answer.empty() || answer.back() != '\n') return VB_ERROR_NOT_READY;
  char* end = nullptr;
  const unsigned long result = std::strtoul(answer.c_str(), &end, 10);
  return end != nullptr && *end == '\n' && result <= UINT32_MAX ? static_cast<uint32_t>(result) : VB_ERROR_NOT_READY;
}

}  // namespace

}  // namespace stvattach

using namespace stvattach;

uint32_t vbInit(ExplorerInitRecord* record) {
  if (record == nullptr || record->size != sizeof(ExplorerInitRecord)) return VB_ERROR_INVALID_PARAMETER;
  struct stat st {};
  if (::stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode)) return VB_ERROR_NOT_FOUND;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return VB_ERROR_ACCESS_DENIED;
  for (const char* tool : {"fusermount3", "fusefat", "ntfs-3g"})
    if (!OnPath(tool)) return VB_ERROR_NOT_FOUND;
  const OwnedFolder state = open_state(true);
  if (!state.ok()) return VB_ERROR_ACCESS_DENIED;
  // Folders another user made or linked count as theirs: nothing is mounted there.
  for (const char* sub : {"drives", "files"})
    if (::fstatat(state.fd(), sub, &st, AT_SYMLINK_NOFOLLOW) == 0 && !state.sub(sub, false).ok())
      return VB_ERROR_ACCESS_DENIED;
  const StateLock lock(state);
  if (lock.result() != VB_OK) return lock.result();
  std::vector<AttachedDisk> live;
  for (const AttachedDisk& disk : read_entries()) {
    const char letter = first_letter(disk.letters);
    // A server that is stopped still counts: its drive only goes by unplugging.
    const DriveProcesses processes = drive_processes(state, disk);
    const bool serving = processes.helper && processes.server && letter != 0 &&
                         MountedAs(state.sub("drives", false), std::string(1, letter), DriveMount(disk)) &&
                         MountedAs(state.sub("files", false), std::to_string(disk.id), FileMount(disk));
    // One that cannot be checked from here may be serving elsewhere.
    if (serving || !processes.checked) {
      live.push_back(disk);
      continue;
    }
    // As unplug judges it: a mount on its folders that is neither its own
    // nor ended keeps the whole drive as it is.
    const DeviceConnections connections = Connections(state, disk, processes);
    if (connections.foreign())
      live.push_back(disk);
    else
      RemoveDevice(state, disk, processes, &connections);
  }
  RemoveOrphans(state, live);
  return VB_OK;
}

uint32_t vbPlugIn(const MountDescriptor* descriptor, uint32_t* deviceId) {
  if (descriptor == nullptr || deviceId == nullptr) return VB_ERROR_INVALID_PARAMETER;
  const uint32_t size = descriptor->size;
  if (size != VB_MOUNT_RECORD_SIZE && size != VB_MOUNT_RECORD_WITH_PASSWORD_SIZE) return VB_ERROR_INVALID_PARAMETER;
  if (descriptor->kind != VB_MOUNT_KIND_ARCHIVE_PARTITION || !OneLetterFromC(descriptor->driveMask))
    return VB_ERROR_INVALID_PARAMETER;
  std::u16string before, after;
  if (!NamePart(descriptor->nameBefore, before) || !NamePart(descriptor->nameAfter, after))
    return VB_ERROR_INVALID_PARAMETER;
  const uint8_t* password = nullptr;
  uint32_t passwordLength = 0;
  if (size == VB_MOUNT_RECORD_WITH_PASSWORD_SIZE && descriptor->password != nullptr) {
    passwordLength = get32(descriptor->password);
    password = static_cast<const uint8_t*>(descriptor->password) + 4;
    if (passwordLength > VB_PASSWORD_LIMIT) return VB_ERROR_INVALID_PARAMETER;
  }
  if (GetLogicalDrives() & descriptor->driveMask) return VB_ERROR_ALREADY_ASSIGNED;
  const OwnedFolder state = open_state(true);
  if (!state.ok()) return VB_ERROR_ACCESS_DENIED;
  const char letter = first_letter(descriptor->driveMask);
  // The helper mounts in these; checked here too so that a refusal starts nothing.
  const OwnedFolder drives = state.sub("drives", true), files = state.sub("files", true);
  if (!drives.ok() || !files.ok()) return VB_ERROR_ACCESS_DENIED;
  const StateLock lock(state);
  if (lock.result() != VB_OK) return lock.result();
  // Checked again under the lock: another process may have taken the letter meanwhile.
  const std::vector<AttachedDisk> disks = read_entries();
  for (const AttachedDisk& d : disks)
    if (d.letters & descriptor->driveMask) return VB_ERROR_ALREADY_ASSIGNED;
  if (mount_on(drives.fd(), std::string(1, letter))) return VB_ERROR_ALREADY_ASSIGNED;
  uint32_t id = 0;
  for (uint32_t candidate = 1; candidate <= VB_MAX_DEVICES && id == 0; ++candidate) {
    struct stat st {};
    const std::string entry = "device." + std::to_string(candidate);
    if (::fstatat(state.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        !mount_on(files.fd(), std::to_string(candidate)))
      id = candidate;
  }
  if (id == 0) return VB_ERROR_OUT_OF_STRUCTURES;
  // A folder the helper would mount on that is there already must be ours too.
  for (const auto& [parent, name] : {std::pair{&drives, std::string(1, letter)}, std::pair{&files, std::to_string(id)}}) {
    struct stat st {};
    if (::fstatat(parent->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !parent->sub(name, false).ok())
      return VB_ERROR_ACCESS_DENIED;
  }
  const uint32_t result =
      StartHelper(id, descriptor->driveMask, descriptor->item, before, after, password, passwordLength);
  if (result != VB_OK) {
    // A helper that failed or was given up may have left mounts without an entry.
    RemoveOrphans(state, read_entries());
    drives.remove_sub(std::string(1, letter));
    files.remove_sub(std::to_string(id));
    return result;
  }
  *deviceId = id;
  return VB_OK;
}

uint32_t vbUnPlug(uint32_t deviceId) {
  const OwnedFolder state = open_state(true);
  if (!state.ok()) return VB_ERROR_ACCESS_DENIED;
  const StateLock lock(state);
  if (lock.result() != VB_OK) return lock.result();
  const std::vector<AttachedDisk> disks = read_entries();
  const auto disk = std::find_if(disks.begin(), disks.end(), [&](const AttachedDisk& d) { return d.id == deviceId; });
  if (disk == disks.end()) return VB_ERROR_NOT_FOUND;
  const char letter = first_letter(disk->letters);
  const DriveProcesses processes = drive_processes(state, *disk);
  // Not to be taken from where it cannot be checked: the drive stays as it is.
  if (!processes.checked) return VB_ERROR_ACCESS_DENIED;
  // Held before the drive's mount goes here: copies of it elsewhere keep the
  // connection.
  const DeviceConnections connections = Connections(state, *disk, processes);
  // A mount on its folders that is neither the drive's own nor ended is someone else's: left as it is.
  if (connections.foreign()) return VB_ERROR_ACCESS_DENIED;
  // A folder some process works in cannot go: the drive stays as it is.
  if (letter != 0 && !unmount(state.sub("drives", false).fd(), std::string(1, letter), DriveMount(*disk), false))
    return VB_ERROR_ACCESS_DENIED;
  RemoveDevice(state, *disk, processes, &connections);
  return VB_OK;
}

void vbDone() {}
