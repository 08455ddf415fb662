// shell_execute.cpp --- ShellExecuteA over posix_spawn of xdg-open
#include "platform/win32/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

HINSTANCE code(intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  if (verb == nullptr || std::strcmp(verb, "open") != 0 || file == nullptr ||
      std::strncmp(file, "http://", 7) != 0) {
    return code(2);
  }
  char program[] = "xdg-open";
  std::string address(file);
  char* argv[] = {program, address.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return code(31);
  // The handler outlives the call; reap it when it ends so no zombie stays.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return code(42);
}
