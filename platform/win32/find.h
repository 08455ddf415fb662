// find.h --- directory listing (FindFirstFile/FindNextFile), 8.3 names, file times
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

// The pattern's last part may hold "*" and "?", the only wildcards, matched
// without regard to case; every other character stands for itself. A last
// part without them is a plain name: it finds the entry of exactly that
// name, else the one entry whose name or 8.3 alias is that name case aside;
// when several are so alike and none is exact, nothing. "." and ".." are
// listed as Windows lists them. Entries come in name order. No match:
// ERROR_FILE_NOT_FOUND; a character 1 to 31: ERROR_INVALID_NAME; end of the
// listing: ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE h);

// The 8.3 form of a path whose parts exist ("C:\PROGRA~1\OLD.EXE"); the answer
// is the length copied, or the capacity needed when it does not fit, 0 on failure.
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD capacity);
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD capacity);
// The reverse: each part of an existing path by its long name
// ("C:\Program Files\old.exe" for "C:\PROGRA~1\OLD.EXE"); answered as
// GetShortPathNameW answers.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD capacity);

namespace win32 {

// Attribute bits of a host file (hidden: a name starting with ".").
DWORD HostAttributes(const std::string& hostPath, const struct stat& st);

// The 8.3 alias Windows would give the entry `name` among `siblings` of one
// folder, or empty when the name already is a valid 8.3 name.
std::u16string ShortName(const std::u16string& name, const std::u16string* siblings, size_t count);

}  // namespace win32
