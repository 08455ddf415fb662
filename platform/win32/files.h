// files.h --- file calls of the Windows stand-in (CreateFile, ReadFile, ...)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#define FILE_ATTRIBUTE_SYSTEM 0x4u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x4u
#define SEM_FAILCRITICALERRORS 0x1u



// Files opened with FILE_FLAG_NO_BUFFERING take only transfers whose buffer
// address, count and file position are multiples of the drive's sector size
// (ERROR_INVALID_PARAMETER otherwise). Sharing is checked between the opens of
// this process (ERROR_SHARING_VIOLATION). Another process holds a file with a
// POSIX record lock: a write lock (open without sharing) refuses every open
// with ERROR_SHARING_VIOLATION; either lock refuses DeleteFile so. A drive's quota makes a write that
// does not fit fail whole with ERROR_DISK_FULL and 0 bytes written.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD done, void* overlapped);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, void* overlapped);
DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE h);
// fdatasync of a file; fsync of a folder (opened with FILE_FLAG_BACKUP_SEMANTICS),
// which makes the names made, renamed and deleted in it durable. Either needs
// GENERIC_WRITE.
BOOL FlushFileBuffers(HANDLE h);
DWORD GetFileSize(HANDLE h, LPDWORD high);

BOOL DeleteFileW(LPCWSTR name);
BOOL DeleteFileA(LPCSTR name);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES* security);
BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryW(LPCWSTR name);
BOOL RemoveDirectoryA(LPCSTR name);
DWORD GetFileAttributesW(LPCWSTR name);
DWORD GetFileAttributesA(LPCSTR name);

// With MOVEFILE_DELAY_UNTIL_REBOOT nothing moves: the request is recorded (see
// restart.h); without it this is MoveFile, replacing when asked.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);

UINT SetErrorMode(UINT mode);

namespace win32 {
// The byte counts this thread asked WriteFile for since the last call
// (at most the latest 256), so tests can follow a write's retries.
std::vector<DWORD> TakeWriteLog();

// One FlushFileBuffers that reached the system: the object's host path as the
// kernel names it now, its size, and whether it is a folder.
struct FlushCall {
  std::string path;
  uint64_t size = 0;
  bool folder = false;
};
// For tests: asked after the real fdatasync or fsync of every FlushFileBuffers
// (on the flushing thread), to record it or fail it. A non-zero answer is an
// errno that the call then fails with, as if the system had answered it. An
// empty hook removes it.
void SetFlushHook(std::function<int(const FlushCall&)> hook);
}  // namespace win32
void SetFileApisToANSI();
