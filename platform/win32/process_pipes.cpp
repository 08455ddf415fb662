// process_pipes.cpp --- posix_spawn with pipes behind the recorder runner
#include "platform/win32/process_pipes.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/win32/drive_map.h"
#include "platform/win32/program_start.h"

extern char** environ;

namespace win32 {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host file to run for a Windows program path.
bool HostProgram(const std::u16string& program, std::string* host) {
  MappedPath mapped;
  if (!MapPath(program, &mapped)) return false;
  *host = mapped.host;
  if (IsFile(*host)) return true;
  static const std::string kExe = ".exe";
  if (host->size() > kExe.size() &&
      strcasecmp(host->c_str() + host->size() - kExe.size(), kExe.c_str()) == 0) {
    std::string bare = host->substr(0, host->size() - kExe.size());
    if (IsFile(bare)) *host = bare;
  }
  return true;
}

void CloseAll(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

}  // namespace

bool StartPipedProcess(const std::u16string& program, const std::vector<std::string>& args,
                       bool inputPipe, bool errorsToNull, PipedChild* child, std::string* failure) {
  *child = PipedChild();
  std::string host;
  if (!HostProgram(program, &host)) {
    *failure = strerror(ENOENT);
    return false;
  }
  // Every end is close-on-exec, so that no other program started meanwhile
  // inherits a parent end; the child gets only what goes on 0, 1 and 2.
  int out[2] = {-1, -1};
  int in[2] = {-1, -1};
  int nul = -1;
  int err = 0;
  if (::pipe2(out, O_CLOEXEC) != 0 || (inputPipe && ::pipe2(in, O_CLOEXEC) != 0)) err = errno;
  if (err == 0 && (!inputPipe || errorsToNull)) {
    nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nul < 0) err = errno;
  }
  if (err != 0) {
    CloseAll({out[0], out[1], in[0], in[1], nul});
    *failure = strerror(err);
    return false;
  }

  ProgramStart start;
  start.Stream(0, inputPipe ? in[0] : nul);
  start.Stream(1, out[1]);
  start.Stream(2, errorsToNull ? nul : out[1]);
  // The child starts with default signal handling (a parent that ignores
  // SIGPIPE must not make the recorder ignore it).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  err = start.Start(&pid, host.c_str(), false, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);

  // The parent keeps only its own ends.
  CloseAll({out[1], in[0], nul});
  if (err != 0) {
    CloseAll({out[0], in[1]});
    *failure = strerror(err);
    return false;
  }
  child->pid = pid;
  child->output = out[0];
  child->input = inputPipe ? in[1] : -1;
  return true;
}

bool ReadPipe(int fd, void* buffer, uint32_t capacity, uint32_t* got) {
  *got = 0;
  if (fd < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    *got = static_cast<uint32_t>(n);
    return true;
  }
}

bool WritePipe(int fd, const void* data, uint32_t length) {
  if (fd < 0) return false;
  // A child that has gone raises SIGPIPE on this thread: block it here and take
  // back any that became pending, so the write just fails with EPIPE.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bool ok = true;
  bool broken = false;
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = (n < 0 && errno == EPIPE);
      ok = false;
      break;
    }
    p += n;
    length -= static_cast<uint32_t>(n);
  }
  if (broken) {
    struct timespec zero = {0, 0};
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old, SIGPIPE))
      sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void ClosePipe(int fd) {
  if (fd >= 0) ::close(fd);
}

bool WaitProcess(int pid, uint32_t* exitCode) {
  *exitCode = 0;
  if (pid <= 0) return false;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r != pid) return false;
    break;
  }
  if (!WIFEXITED(status)) return false;
  *exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
  return true;
}

}  // namespace win32
