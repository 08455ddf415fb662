// restart.h --- restart, privileges and rename-at-restart, recorded instead of done
//
// Nothing here restarts the machine or moves files at a restart: each request
// is appended as one line to $STAVEMARK_HOME/restart-calls, which tests read.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

#define EWX_LOGOFF 0u
#define EWX_SHUTDOWN 1u
#define EWX_REBOOT 2u
#define EWX_FORCE 4u
#define TOKEN_ADJUST_PRIVILEGES 0x20u
#define TOKEN_QUERY 0x8u
#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x1u
#define SE_PRIVILEGE_ENABLED 0x2u
#define SE_PRIVILEGE_USED_FOR_ACCESS 0x80000000u

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

// Records "ExitWindowsEx <flags>" and answers TRUE.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

HANDLE GetCurrentProcess();
// Tokens of the current process only. Known privileges: SeShutdownPrivilege,
// SeDebugPrivilege, SeBackupPrivilege, SeRestorePrivilege; others fail with
// ERROR_NO_SUCH_PRIVILEGE. Adjusting records "AdjustTokenPrivileges <name> <attributes>".
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid);
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD length,
                           TOKEN_PRIVILEGES* previous, LPDWORD returnLength);

namespace win32 {

// Records "MoveFileEx <from>|<to>|<flags>" (UTF-8; an absent target is
// empty). A name with a character 1 to 31 is refused (ERROR_INVALID_NAME).
BOOL RecordRenameAtRestart(LPCWSTR from, LPCWSTR to, DWORD flags);

// Appends one line to the record (false when it cannot be written, and for
// a text holding a line break or another control character).
bool RecordCall(const std::string& line);

// Every line recorded so far in this STAVEMARK_HOME, oldest first.
std::vector<std::string> RecordedRestartCalls();

// Forgets the recorded lines.
void ClearRecordedRestartCalls();

// What the next start of Windows does to the stand-in's state, for a test to
// call after a recorded restart: volatile registry keys are dropped. The
// recorded renames are not carried out; tests read them from the record.
void PerformRestart();

}  // namespace win32
