// bench_tools.cpp --- what the benchmark programs share
#include "bench/bench_tools.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backup/archive/builder.h"
#include "backup/archive/random_bytes.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "engine/command/session.h"
#include "engine/exec/image_exec.h"
#include "generic/iface.h"
#include "host/win32_dir.h"

namespace stvbench {

// std::system gives a wait status, not an exit code. A shell ended by a signal, or a call that
// failed with -1, comes out as 128.
int Run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

void Must(const std::string& command) {
  if (Run(command) != 0) {
    std::fprintf(stderr, "%s: failed: %s\n", program_invocation_short_name, command.c_str());
    std::exit(2);
  }
}

// The command's own exit status is dropped, and a pipe that cannot be opened gives an empty text,
// so callers cannot tell failure from silence here.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    ::pclose(p);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int WriteArchive(const std::string& prefix) {
  using namespace volcore;
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), U16(prefix).c_str(), u".vkz", nullptr, 0);
  BackupImageBuilderImp* builder = writer ? CreateBackupImageBuilder(writer) : nullptr;
  if (!builder) return 4;
  engineCommand(77, reinterpret_cast<uintptr_t>(builder));
  // The failure text is fetched through query 204 while the session is still open, before
  // engineEndSession.
  const int rc = engineQuery(88) == 0 ? 0 : 5;
  if (rc)
    std::fprintf(stderr, "%s: imaging failed: %s\n", program_invocation_short_name,
                 reinterpret_cast<const char*>(engineQuery(204)));
  engineEndSession();
  return rc;
}

namespace {

void FixedRandom(void* buffer, size_t n) { std::memset(buffer, 0x5A, n); }

}  // namespace

// The environment variable, the random source and the registrations are set for the whole process
// and are not put back here. The unplug benchmark therefore calls this in a forked child, which
// keeps them out of its own process.
int ImageDisk(const std::string& disk, const std::string& prefix, uint32_t level) {
  using namespace volcore;
  setenv("STAVEMARK_DISKS", disk.c_str(), 1);
  SetRandomSource(FixedRandom);
  registerFileSystems();
  engineStartSession(0x100);
  registerImageExecution();
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(78, 1);
  if (engineQuery(88) != 0) return 3;
  // The pair is passed by address as an integer, with the level first. It stays alive until
  // WriteArchive has returned, so it also covers the imaging itself.
  const uint32_t compression[2] = {level, 0x40000};
  engineCommand(80, reinterpret_cast<uintptr_t>(compression));
  return WriteArchive(prefix);
}

}  // namespace stvbench
