// program_start.h --- starting a program that gets only the descriptors meant for it
//
// A started program gets its standard streams and nothing else. Everything
// else this process has open is closed in the child before the program runs,
// whether close-on-exec or not: a descriptor the caller of this process left
// inheritable (a shell's pipe on fd 9) or one a library opened without the
// flag. Otherwise the reader of such a pipe would see no end of file for as
// long as the started program, or anything it starts in turn, runs.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace win32 {

class ProgramStart {
 public:
  ProgramStart();
  ~ProgramStart();
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

  // Standard stream `stream` (0, 1 or 2) of the program is a copy of `fd`.
  void Stream(int stream, int fd);
  // Standard stream `stream` of the program is `path` opened with `flags`.
  void StreamFile(int stream, const char* path, int flags);

  // Starts `program` (looked up on PATH with `searchPath`) as posix_spawn
  // does, with the streams set above (the others are this process's) and
  // every descriptor from 3 up closed. Answers 0 or the error number; nothing
  // is started when an action could not be recorded. Once per object.
  int Start(pid_t* pid, const char* program, bool searchPath, const posix_spawnattr_t* attributes,
            char* const argv[], char* const envp[]);

 private:
  posix_spawn_file_actions_t actions_;
  int error_ = 0;  // the first action that could not be recorded
};

}  // namespace win32
