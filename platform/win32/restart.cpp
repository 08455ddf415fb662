// restart.cpp --- recorded restart, privilege and rename-at-restart calls
#include "platform/win32/restart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/input_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"

namespace win32 {
namespace {

// Stands in for the Windows calls that restart the machine, adjust privileges or rename files at
// restart: instead of acting, they append a line to a log file in the home folder. The log can be
// read back and cleared through the functions here. A restart itself comes down to dropping the
// registry's volatile keys. The privilege calls follow the Windows order: a token from
// OpenProcessToken, a LUID from LookupPrivilegeValueA, then AdjustTokenPrivileges with both.
std::string LogPath() { return HomeFolder() + "/restart-calls"; }

bool RecordLine(const std::string& line) {
  // One call, one line: a line break (or any control character) could only
  // have come from a name, and would write a line of its own.
  for (unsigned char c : line)
    if (c < 0x20) {
      // Set by hand because no system call has failed here, and callers turn errno into the last
      // error with FailFromErrno.
      errno = EINVAL;
      return false;
    }
  // Append mode places each write at the end of the file, and the line goes out with its break in
  // one write, so callers in different processes do not overwrite each other.
  int fd = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = line + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// The position is the privilege's LUID less kFirstLuid: "SeBackupPrivilege" at 2 gets 21, and
// AdjustTokenPrivileges turns 21 back into 2. Lookup and adjustment must share this order.
const char* const privileges[] = {"SeShutdownPrivilege", "SeDebugPrivilege", "SeBackupPrivilege",
                                  "SeRestorePrivilege"};
constexpr DWORD kFirstLuid = 19;

class TokenHandle : public HandleObject {};

int processPseudo;  // its address is the current-process pseudo handle

bool Record(const std::string& line) { return RecordLine(line); }

}  // namespace

bool RecordCall(const std::string& line) { return RecordLine(line); }

BOOL RecordRenameAtRestart(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (from == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (IsWin9x()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);  // 9x has WININIT.INI instead
  // Checked ahead of RecordLine so that a bad name answers ERROR_INVALID_NAME rather than the
  // error made from EINVAL.
  if (HoldsControlCharacter(from) || (to != nullptr && HoldsControlCharacter(to))) return Fail(ERROR_INVALID_NAME);
  // A null target leaves its field empty: moving C:\a with flags 4 records "MoveFileEx C:\a||4".
  std::string line = "MoveFileEx " + WideToUtf8(from) + "|" + (to ? WideToUtf8(to) : "") + "|" +
                     std::to_string(flags);
  return Record(line) ? TRUE : FailFromErrno();
}

std::vector<std::string> RecordedRestartCalls() {
  std::vector<std::string> out;
  InputFile in(LogPath());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void ClearRecordedRestartCalls() { unlink(LogPath().c_str()); }

// Leaves the recorded calls in place; they go only with ClearRecordedRestartCalls.
void PerformRestart() { DropVolatileKeys(); }

}  // namespace win32

using namespace win32;

// Returns to the caller like any other call: flags 2 just adds "ExitWindowsEx 2" to the log.
BOOL ExitWindowsEx(UINT flags, DWORD) {
  return Record("ExitWindowsEx " + std::to_string(flags)) ? TRUE : FailFromErrno();
}

HANDLE GetCurrentProcess() { return &processPseudo; }

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (token == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (process != GetCurrentProcess()) return Fail(ERROR_ACCESS_DENIED);
  if (IsWin9x()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  *token = new TokenHandle;
  return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, LUID* luid) {
  if (name == nullptr || luid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  for (DWORD i = 0; i < sizeof privileges / sizeof privileges[0]; ++i)
    if (strcasecmp(name, privileges[i]) == 0) {
      luid->LowPart = kFirstLuid + i;
      luid->HighPart = 0;
      return TRUE;
    }
  return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, TOKEN_PRIVILEGES* state, DWORD, TOKEN_PRIVILEGES*,
                           LPDWORD) {
  if (FromHandle<TokenHandle>(token) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (state == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  for (DWORD i = 0; i < state->PrivilegeCount && i < 1; ++i) {
    // The subtraction is unsigned, so a LUID below the first wraps to a huge number (5 - 19 gives
    // 4294967282) and the one comparison below refuses both ends.
    DWORD index = state->Privileges[i].Luid.LowPart - kFirstLuid;
    if (index >= sizeof privileges / sizeof privileges[0]) return Fail(ERROR_NOT_ALL_ASSIGNED);
    Record(std::string("AdjustTokenPrivileges ") + privileges[index] + " " +
           std::to_string(state->Privileges[i].Attributes));
  }
  // Windows callers read the last error even after TRUE to learn whether all privileges were
  // assigned, so an older error must not linger.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
