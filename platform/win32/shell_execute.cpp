// shell_execute.cpp --- ShellExecuteA over posix_spawn of xdg-open
#include "platform/win32/shell_execute.h"

#include <sys/stat.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/program_start.h"

extern char** environ;

namespace {

HINSTANCE code(intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

// The host folder of a drive root ("E:\"), or empty for anything else.
std::string DriveRootFolder(const char* file) {
  win32::MappedPath mapped;
  if (!win32::MapPath(win32::AnsiToWide(file), &mapped) || !mapped.isRoot || mapped.drive.letter == 0) return "";
  struct stat st {};
  if (::stat(mapped.drive.hostRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return mapped.drive.hostRoot;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  if (verb == nullptr || std::strcmp(verb, "open") != 0 || file == nullptr) return code(2);
  std::string address;
  if (std::strncmp(file, "http://", 7) == 0) address = file;
  else address = DriveRootFolder(file);
  if (address.empty()) return code(2);
  char program[] = "xdg-open";
  char* argv[] = {program, address.data(), nullptr};
  // The handler, and the browser it opens, keep this process's standard
  // streams and nothing else.
  pid_t child = 0;
  if (win32::ProgramStart().Start(&child, program, true, nullptr, argv, environ) != 0) return code(31);
  // The handler outlives the call; reap it when it ends so no zombie stays.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return code(42);
}
