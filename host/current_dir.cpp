// current_dir.cpp --- the process-wide directory and the program path
#include <cstring>
#include <new>

#include "host/win32_dir.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"

namespace {

rio_dir* current_dir = nullptr;
char16_t program_path_buffer[261];
bool program_path_filled = false;

}  // namespace

rio_dir* get_current_dir() {
  // The directory is built on the first call and kept, so every later call returns the same object
  // and callers must not delete it.
  if (current_dir != nullptr) return current_dir;
  // Makes a drive without a medium fail the call instead of raising a system dialog, so it comes
  // before the directory queries.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  char16_t start[261] = {0};
  bool win9x = (GetVersion() & 0x80000000u) != 0;
  if (win9x) {
    SetFileApisToANSI();
    char ansi[261];
    DWORD n = GetCurrentDirectoryA(261, ansi);
    // 0 means failure and a value above 260 is the size needed, not a path; the Windows directory
    // is tried next, then an empty start.
    if (n == 0 || n > 260) n = GetWindowsDirectoryA(ansi, 261);
    if (n == 0 || n > 260) ansi[0] = 0;
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, start, 261) <= 0) start[0] = 0;
  } else {
    DWORD n = GetCurrentDirectoryW(261, start);
    if (n == 0 || n > 260) n = GetWindowsDirectoryW(start, 261);
    if (n == 0 || n > 260) start[0] = 0;
  }
  win32_dir* machine = win9x ? static_cast<win32_dir*>(new (std::nothrow) win9x_dir(u""))
                             : static_cast<win32_dir*>(new (std::nothrow) winnt_dir(u""));
  // Without even the machine level the programs cannot run at all.
  if (machine == nullptr) std::abort();
  rio_dir* dir = machine->open_dir(start);
  if (dir != nullptr) {
    // The opened directory does not depend on the machine level, which is kept only when the open
    // failed.
    delete machine;
    current_dir = dir;
  } else {
    current_dir = machine;
  }
  return current_dir;
}

const char16_t* program_path() {
  if (!program_path_filled) {
    rio_dir* dir = get_current_dir();
    static_cast<win32_dir*>(dir)->module_file_name(program_path_buffer, 261);
    program_path_filled = true;
  }
  return program_path_buffer;
}
