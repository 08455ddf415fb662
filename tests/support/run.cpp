// Program runner for test fixtures: posix_spawn with captured output.
//
// Notes: output goes to unlinked temporary files rather than pipes, so a program
// that writes a lot to both streams can never deadlock against us.
#include "tests/support/run.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts external programs for the fixtures, either to the end with captured output or in the
// background. run() finds the program, gives it temporary files as its three standard streams,
// waits, and returns exit code and text; run_checked() turns a bad result into a FixtureError.
// Background starts a program with its output discarded and kills it when the object goes. Both
// resolve argv[0] through find_tool(), which throws when the program is missing, whereas a failed
// start is a result in run() and an exception in Background.
extern char** environ;

namespace stvtest {
namespace {

bool is_executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program wrote through a duplicate of this descriptor and so moved the shared file position;
// without the rewind the read would start at the end.
std::string read_all(FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

struct TmpFile {
  FILE* f = std::tmpfile();
  ~TmpFile() {
    if (f) std::fclose(f);
  }
};

}  // namespace

// A name with a slash is taken as a path and not searched for. Others are looked up in PATH first,
// then in the added folders, so the user's own choice wins. Empty PATH entries are skipped.
std::string find_tool(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (is_executable(name)) return name;
    throw FixtureError("required program '" + name + "' is not there (run scripts/setup)");
  }
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Checkers and mkfs tools live in sbin, which a plain user's PATH may lack.
  path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  // The bound includes path.size() so that the last entry, which has no colon after it, ends the
  // loop by moving start one past it.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty() && is_executable(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  throw FixtureError("required tool '" + name + "' is not installed (run scripts/setup)");
}

// Text for messages only; the programs get argv itself. An empty argument or one with special
// characters is shown in quotes, so {"ls", "", "a b"} reads ls '' 'a b'.
std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t'\"\\$`") == std::string::npos;
    line += plain ? a : "'" + a + "'";
  }
  return line;
}

// Throws only when the program cannot be found or the temporary files cannot be made. Otherwise
// the exit code tells: 126 for a working folder that cannot be entered, 127 for a failed start,
// 128 plus the signal number for a killed program (SIGKILL, 9, gives 137).
RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) throw FixtureError("run: empty argument vector");
  std::string program = find_tool(argv[0]);

  TmpFile in, out, err;
  if (!in.f || !out.f || !err.f) throw FixtureError("run: cannot make temporary files: " + std::string(std::strerror(errno)));
  // The child shares this file position, so the input must be flushed and rewound before the
  // start. Without input the file stays empty and the program reads end of file at once.
  if (!options.input.empty()) {
    std::fwrite(options.input.data(), 1, options.input.size(), in.f);
    std::fflush(in.f);
    std::rewind(in.f);
  }

  // Tools speak the C locale, so that what fixtures read from their output is stable.
  std::vector<std::pair<std::string, std::string>> env = {{"LC_ALL", "C"}};
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The comparison includes the "=", so replacing LC_ALL leaves a variable whose name merely
    // begins that way alone.
    for (const auto& [k, v] : env) replaced |= entry.compare(0, k.size() + 1, k + "=") == 0;
    if (!replaced) env_store.push_back(entry);
  }
  for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
  // These arrays point into env_store and arg_store, which must not change or go away until the
  // spawn has returned.
  std::vector<char*> envp, args;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_store = argv;
  for (std::string& a : arg_store) args.push_back(a.data());
  args.push_back(nullptr);

  // posix_spawn rather than fork: it does not copy this process's page
  // tables, which under AddressSanitizer cost more than the tool's own run.
  if (!options.cwd.empty() && ::access(options.cwd.c_str(), X_OK) != 0) {
    RunResult refused;
    refused.exit_code = 126;
    return refused;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(in.f), 0);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(out.f), 1);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(err.f), 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  std::fflush(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    RunResult failed;
    failed.exit_code = 127;
    failed.err = "run: cannot start " + program + ": " + std::strerror(spawned);
    return failed;
  }
  int status = 0;
  // A signal handled by this process interrupts the wait; giving up there would leave the child
  // unreaped and status unset.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_all(out.f);
  result.err = read_all(err.f);
  return result;
}

// Unlike RunOptions::input, input is the path of a file to read from; when empty, the program
// keeps this process's standard input. The environment is passed on unchanged, without LC_ALL=C.
Background::Background(const std::vector<std::string>& argv, const std::string& input, Group group)
    : own_group_(group == Group::Own) {
  if (argv.empty()) throw FixtureError("Background: empty argument vector");
  const std::string program = find_tool(argv[0]);
  std::vector<std::string> arg_store = argv;
  std::vector<char*> args;
  for (std::string& a : arg_store) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group_) {
    // Group 0 means a new group whose id is the child's pid, which is what lets the destructor
    // signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw FixtureError("cannot start " + command_line(argv) + ": " + std::strerror(spawned));
}

// With its own group, the signals also reach the children the program left in it. Only the program
// itself is waited for, which keeps it from staying a zombie.
Background::~Background() {
  const pid_t whom = own_group_ ? -pid_ : pid_;
  ::kill(whom, SIGCONT);  // a stopped one ends too
  ::kill(whom, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

RunResult run_checked(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult r = run(argv, options);
  if (!r.ok())
    throw FixtureError("'" + command_line(argv) + "' failed with exit code " + std::to_string(r.exit_code) +
                       ":\n" + r.output());
  return r;
}

}  // namespace stvtest
