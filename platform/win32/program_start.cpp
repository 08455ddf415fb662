// program_start.cpp --- posix_spawn with the standard streams set and the rest closed
#include "platform/win32/program_start.h"

namespace win32 {

ProgramStart::ProgramStart() { error_ = posix_spawn_file_actions_init(&actions_); }

ProgramStart::~ProgramStart() { posix_spawn_file_actions_destroy(&actions_); }

void ProgramStart::Stream(int stream, int fd) {
  if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, fd, stream);
}

void ProgramStart::StreamFile(int stream, const char* path, int flags) {
  if (error_ == 0) error_ = posix_spawn_file_actions_addopen(&actions_, stream, path, flags, 0);
}

int ProgramStart::Start(pid_t* pid, const char* program, bool searchPath, const posix_spawnattr_t* attributes,
                        char* const argv[], char* const envp[]) {
  // Last, so that the descriptors the streams were copied from go too. The
  // child closes them with close_range (else one by one from /proc/self/fd);
  // where neither works, the start fails.
  if (error_ == 0) error_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  if (error_ != 0) return error_;
  return searchPath ? posix_spawnp(pid, program, &actions_, attributes, argv, envp)
                    : posix_spawn(pid, program, &actions_, attributes, argv, envp);
}

}  // namespace win32
